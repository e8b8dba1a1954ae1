#include "app/kirveform.h"
#include "app/messages.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    kirve::MessageBoxSink messages;
    kirve::KirveForm form(messages);
    form.formCreate();
    return kirve::runKirve(form, application);
}
