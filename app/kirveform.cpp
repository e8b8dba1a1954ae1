#include "app/kirveform.h"

#include "app/buttonkeys.h"
#include "app/messages.h"
#include "app/skin.h"
#include "app/yearspinbox.h"
#include "location/connectionsetup.h"
#include "location/serverfilemessage.h"
#include "os/programfolder.h"
#include "purge/purgerun.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>

namespace kirve {
namespace {

inline constexpr auto nothingChosenMessage = "Chưa chọn dữ liệu cần xóa";
inline constexpr auto invalidYearMessage = "Năm không hợp lệ";
inline constexpr auto doneMessage = "Đã thực hiện xong";
// The two sentences are parted by a single CR, as the message has always been shown.
inline constexpr auto attachFailedMessage =
    "Không kết nối được cơ sở dữ liệu kế toán.\rCó thể thông tin về máy chủ trong file server.txt sai, "
    "bạn phải lấy lại thông tin máy chủ từ SERVER";

// Where each kind's check box sits in the window.
constexpr std::array<QRect, purge::categoryCount> categoryBoxGeometry{{
    {72, 50, 82, 20},    // balances
    {224, 50, 128, 20},  // funding balances
    {72, 76, 103, 20},   // vouchers
    {224, 76, 95, 20},   // budget estimates
    {72, 102, 120, 20},  // payroll
}};

QFont windowFont()
{
    QFont font;
    // Tahoma where installed. Else DejaVu, which has every Vietnamese letter: its condensed
    // face is about as wide as Tahoma, so the captions fit the boxes laid out for Tahoma.
    font.setFamilies(
        {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(12);
    return font;
}

template <typename Control>
Control *placed(Control *control, const char *name, const QRect &geometry)
{
    control->setObjectName(QLatin1StringView(name));
    control->setGeometry(geometry);
    return control;
}

QPushButton *windowsButton(QPushButton *button)
{
    // As on Windows, Enter presses the focused button, as Space does. The window has no default
    // button: Enter and Esc elsewhere press nothing.
    button->setAutoDefault(true);
    button->setDefault(false);
    pressOncePerKeystroke(button);
    return button;
}

}  // namespace

KirveForm::KirveForm(MessageSink &messages, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_messages(messages),
      sLabel1(placed(new QLabel(QStringLiteral("Năm"), this), "sLabel1", {40, 11, 24, 14})),
      spnNam(placed(new YearSpinBox(this), "spnNam", {96, 8, 79, 22})),
      sGroupBox1(placed(new QGroupBox(this), "sGroupBox1", {0, 146, 419, 57})),
      sButton1(windowsButton(
          placed(new QPushButton(QStringLiteral("&Chấp nhận"), sGroupBox1), "sButton1", {220, 16, 83, 32}))),
      sButton2(
          windowsButton(placed(new QPushButton(QStringLiteral("&Thoát"), sGroupBox1), "sButton2", {320, 16, 83, 32})))
{
    setWindowTitle(QStringLiteral("Xóa dữ liệu"));
    setFixedSize(419, 203);
    setFont(windowFont());
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAttribute(Qt::WA_StyledBackground);  // lets the skin paint the window itself

    for (const purge::CategoryInfo &info : purge::categories()) {
        const auto index = static_cast<std::size_t>(info.category);
        m_categoryBoxes[index] =
            placed(new QCheckBox(info.caption, this), info.checkBoxName, categoryBoxGeometry[index]);
    }

    setTabOrder(spnNam, m_categoryBoxes.front());
    for (std::size_t i = 1; i < m_categoryBoxes.size(); ++i)
        setTabOrder(m_categoryBoxes[i - 1], m_categoryBoxes[i]);
    setTabOrder(m_categoryBoxes.back(), sButton1);
    setTabOrder(sButton1, sButton2);

    connect(sButton1, &QPushButton::clicked, this, [this] { runHandler(&KirveForm::sButton1Click); });
    connect(sButton2, &QPushButton::clicked, this, [this] { runHandler(&KirveForm::sButton2Click); });

    setStyleSheet(skinStyleSheet());
    move(screen()->availableGeometry().center() - rect().center());
}

void KirveForm::formCreate()
{
    // One guard around the whole sequence: an error skips the steps after it and ends the
    // program, since a window left with an unconfigured connection is one click from deleting
    // the wrong database's rows.
    const bool started = runReportingErrors(m_messages, [this] {
        takeProgramFolder();
        if (!findDatabase())
            return;
        connectDatabase();
        showCurrentYear();
    });
    if (!started)
        requestTermination();
}

void KirveForm::takeProgramFolder()
{
    m_programFolder = os::programFolder();
}

// Reads the server file. False when it is incomplete: start-up stops there, without an attach.
bool KirveForm::findDatabase()
{
    const location::ServerInfo info = location::readServerInfo(QDir::currentPath());
    m_serverSettings = info.settings;
    if (!info.complete) {
        m_messages.showMessage(QString::fromUtf8(location::incompleteServerFileMessage));
        requestTermination();
    }
    return info.complete;
}

// Configures the connection for what the server file named, then attaches.
void KirveForm::connectDatabase()
{
    const location::StartUpLocation startUp = location::startUpLocation(m_serverSettings, m_programFolder);
    Cnn.close();
    Cnn.setOption(QStringLiteral("ClientLibrary"), startUp.clientLibrary);
    Cnn.setServer(startUp.server);
    Cnn.setDatabase(startUp.database);
    try {
        Cnn.connect();
    } catch (const std::exception &) {
        // Whatever the cause, the user is told where to look rather than the client's text.
        m_messages.showMessage(QString::fromUtf8(attachFailedMessage));
        requestTermination();
    }
}

void KirveForm::showCurrentYear()
{
    spnNam->setValue(QDate::currentDate().year());
}

purge::PurgeSelection KirveForm::selection() const
{
    return selectionFor(spnNam->wholeValue().value_or(0));
}

purge::PurgeSelection KirveForm::selectionFor(qint32 year) const
{
    purge::PurgeSelection chosen;
    for (const purge::CategoryInfo &info : purge::categories())
        chosen.setTicked(info.category, m_categoryBoxes[static_cast<std::size_t>(info.category)]->isChecked());
    chosen.year = year;
    return chosen;
}

void KirveForm::sButton1Click()
{
    // The year box is read once. It reads an empty or broken year as 0, which a purge must never
    // take for year 0: here it is a whole number or nothing.
    const std::optional<qint32> year = spnNam->wholeValue();
    const std::optional<QStringList> block = purge::buildPurgeBlock(selectionFor(year.value_or(0)));
    if (!block) {
        m_messages.showMessage(QString::fromUtf8(nothingChosenMessage));
        return;
    }
    if (!year) {
        m_messages.showMessage(QString::fromUtf8(invalidYearMessage));
        return;
    }
    purge::PurgeRun purge(Cnn, qXoa);
    setActiveRun(&purge);
    const auto noLongerActive = qScopeGuard([this] { setActiveRun(nullptr); });
    if (purge.run(*block, *year) == purge::PurgeRun::Outcome::Committed)
        m_messages.showMessage(QString::fromUtf8(doneMessage));
}

void KirveForm::sButton2Click()
{
    close();
}

void KirveForm::stopFromOutside()
{
    requestTermination();
    {
        const std::lock_guard lock(m_activeRunMutex);
        if (m_activeRun)
            m_activeRun->cancel();
    }
    // Exit, then out of every event loop: a message box may be open.
    QMetaObject::invokeMethod(
        this,
        [this] {
            sButton2Click();
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

void KirveForm::setActiveRun(purge::PurgeRun *run)
{
    const std::lock_guard lock(m_activeRunMutex);
    m_activeRun = run;
    if (run && terminationRequested())
        run->cancel();
}

void KirveForm::runHandler(void (KirveForm::*handler)())
{
    runReportingErrors(m_messages, [this, handler] { (this->*handler)(); });
}

int runKirve(KirveForm &form, QApplication &application)
{
    // Qt ignores quit() before the loop runs, so a request made during start-up is met here.
    if (form.terminationRequested())
        return 0;
    form.show();
    return application.exec();
}

}  // namespace kirve
