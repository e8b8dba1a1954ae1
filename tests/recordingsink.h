#pragma once

#include "app/messages.h"

#include <QStringList>

// Keeps every message the window would have shown, in order, instead of opening a box.
class RecordingSink : public kirve::MessageSink {
public:
    void showMessage(const QString &text) override { messages << text; }

    QStringList messages;
};
