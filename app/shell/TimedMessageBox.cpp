#include "app/shell/TimedMessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/shell/ClockTicker.h"
#include "app/ui/GuiThread.h"
#include "app/ui/WindowRaise.h"

namespace {

constexpr int kWidth = 280;  // the box's size: 186 by 66 dialog units of an 8-point font
constexpr int kHeight = 108;
constexpr uint32_t kSecondMs = 1000;
// How long ShowPending waits for the window system to map a box just shown.
constexpr int kMapWaitMs = 250;

const char* AnswerName(int answer) {
    switch (answer) {
        case IDOK:
            return "\"OK\"";
        case IDYES:
            return "\"Yes\"";
        case IDNO:
            return "\"No\"";
        default:
            return "UNKNOWN";
    }
}

std::string CountDownText(const char* format, int seconds, int defaultAnswer) {
    char text[256];
    if (format) {
        std::snprintf(text, sizeof text, format, seconds);
    } else {
        std::snprintf(text, sizeof text, kCountDownFormat, seconds, AnswerName(defaultAnswer));
    }
    return text;
}

}  // namespace

CTimedMessageBox::CTimedMessageBox(CQtMessagePump& pump, QWidget* mainWindow)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      m_Pump(pump),
      m_MainWindow(mainWindow),
      m_Message(new QLabel(this)),
      m_Status(new QLabel(QString::fromLatin1(kPleaseWaitText), this)),
      m_Yes(new QPushButton(QStringLiteral("Yes"), this)),
      m_No(new QPushButton(QStringLiteral("No"), this)) {
    setModal(false);
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    m_Message->setTextFormat(Qt::PlainText);
    m_Message->setWordWrap(true);
    m_Message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_Status->setTextFormat(Qt::PlainText);
    m_Status->setAlignment(Qt::AlignCenter);
    for (QPushButton* button : {m_Yes, m_No}) {
        // Only a click answers: no keyboard focus, no Enter default.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        button->hide();
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_Yes);
    buttons->addWidget(m_No);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Message, 1);
    layout->addWidget(m_Status);
    layout->addLayout(buttons);
}

CTimedMessageBox::~CTimedMessageBox() {
    DestroyWindow();
}

bool CTimedMessageBox::Open(QWidget* parent) {
    QWidget* owner = parent ? parent->window() : m_MainWindow.data();
    if (owner && owner->isEnabled()) {
        owner->setEnabled(false);
        m_Owner = owner;
        m_OwnerDisabled = true;
    }
    // Centred over the main window, or over the screen before it is shown.
    const QWidget* over = m_MainWindow && m_MainWindow->isVisible() ? m_MainWindow.data() : nullptr;
    const QRect area = over ? over->frameGeometry() : screen()->availableGeometry();
    move(area.center() - rect().center());
    show();
    // Above every other box: a report opened during a sequence stands over that sequence's progress box.
    RaiseWindow(*this);
    return true;
}

bool CTimedMessageBox::OpenTimed() {
    if (!m_MainWindow) {
        // Before the main window exists the box stands alone: a caption names the program.
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
        setWindowTitle(QString::fromLatin1(kApplicationTitle));
    }
    return Open(nullptr);
}

void CTimedMessageBox::SetText(const std::string& text) {
    m_Message->setText(QString::fromStdString(text));
    m_Message->setAlignment((text.size() <= kCentredUpTo ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
}

QPushButton* CTimedMessageBox::Button(int id) const {
    return id == IDYES ? m_Yes : id == IDNO ? m_No : nullptr;
}

int CTimedMessageBox::Run(uint32_t timeoutMs, int defaultAnswer, const char* format, bool* counting) {
    AssertInGuiThread("CTimedMessageBox::Run");
    // A box that waits for ever shows itself, even over a hidden main window.
    if (counting) *counting = false;
    const bool forced = !isVisible() && timeoutMs == 0;
    if (forced) {
        m_ForceShow = true;
        show();
        m_ForceShow = false;
    }
    // The buttons: Yes and No, or OK alone, the default one marked.
    const bool okBox = defaultAnswer == IDOK;
    QPushButton* defaultButton = (okBox || defaultAnswer == IDNO) ? m_No : m_Yes;
    m_Yes->setDefault(defaultButton == m_Yes);
    m_No->setDefault(defaultButton == m_No);
    const QString keptStatus = m_Status->text().left(255);
    m_No->setText(okBox ? QStringLiteral("OK") : QStringLiteral("No"));
    m_Yes->setVisible(!okBox);
    m_No->show();
    // A count-down of more than one second shows in the status line.
    const int seconds = static_cast<int>(timeoutMs / kSecondMs);
    const bool countDown = seconds > 1;
    if (countDown) {
        m_Status->setText(QString::fromStdString(CountDownText(format, seconds, defaultAnswer)));
    } else {
        m_Status->hide();
    }
    if (counting) *counting = true;
    // Wait for a button or the time-out, counting the seconds down.
    int answer = defaultAnswer;
    bool over = false;
    int ticks = 0;
    CClockTicker timer(m_Pump, countDown ? kSecondMs : timeoutMs, [&] {
        if (over) return;
        if (countDown && ++ticks < seconds) {
            m_Status->setText(QString::fromStdString(CountDownText(format, seconds - ticks, defaultAnswer)));
            return;
        }
        over = true;
    });
    if (timeoutMs != 0) timer.Start();
    const auto yes = connect(m_Yes, &QPushButton::clicked, this, [&] {
        answer = IDYES;
        over = true;
        if (counting) *counting = false;
    });
    const auto no = connect(m_No, &QPushButton::clicked, this, [&] {
        answer = okBox ? IDOK : IDNO;
        over = true;
        if (counting) *counting = false;
    });
    m_Waiting = true;
    m_EndRequested = false;
    m_Pump.RunUntil([&] { return over || m_EndRequested; });
    m_Waiting = false;
    if (!over && m_EndRequested) answer = okBox ? IDOK : m_EndAnswer;
    m_EndRequested = false;
    timer.Stop();
    disconnect(yes);
    disconnect(no);
    // The box as it was: buttons hidden, its status line back.
    m_Yes->hide();
    m_No->hide();
    if (countDown) {
        m_Status->setText(keptStatus);
    } else {
        m_Status->show();
    }
    return answer;
}

void CTimedMessageBox::EndWait(int answer) {
    if (!m_Waiting) return;
    m_EndAnswer = answer;
    m_EndRequested = true;
}

void CTimedMessageBox::DestroyWindow() {
    if (m_OwnerDisabled && m_Owner) m_Owner->setEnabled(true);
    m_OwnerDisabled = false;
    m_Owner = nullptr;
    hide();
}

void CTimedMessageBox::ShowPending() {
    AssertInGuiThread("CTimedMessageBox::ShowPending");
    const QDeadlineTimer deadline(kMapWaitMs);
    m_Pump.ProcessWindowEvents();
    while (isVisible() && windowHandle() && !windowHandle()->isExposed() && !deadline.hasExpired()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_Pump.ProcessWindowEvents();
    }
}

void CTimedMessageBox::setVisible(bool visible) {
    // A box opened while the main window is hidden (in the tray) stays out of sight, unless it waits for
    // ever.
    if (visible && !m_ForceShow && m_MainWindow && !m_MainWindow->isVisible()) return;
    QDialog::setVisible(visible);
}

void CTimedMessageBox::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // A box without a caption still has its frame, whatever the window manager draws.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CTimedMessageBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();  // nothing: only a click answers
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void CTimedMessageBox::closeEvent(QCloseEvent* event) {
    event->ignore();
}
