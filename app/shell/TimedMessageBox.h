// CTimedMessageBox: the one box through which the server shows a message, asks a Yes/No question or shows the
// progress of its start and stop: a message line, a status line ("Please Wait . . ." or the count-down) and
// Yes and No (or OK) buttons that are shown only while Run waits. Enter, Escape and the window's close do
// nothing; only a click answers. While the box exists its owner (the main window) is disabled.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <string>

#include "app/Layer.h"
#include "app/shell/QtMessagePump.h"

class QLabel;
class QPushButton;

// Answers: the standard dialog results.
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr char kPleaseWaitText[] = "Please Wait . . .";
inline constexpr char kCountDownFormat[] = "%d seconds until %s is automatically selected";
inline constexpr char kApplicationTitle[] = "KTXQuillon";

class CTimedMessageBox : public QDialog {
public:
    static constexpr size_t kCentredUpTo = 40;  // longer messages are left-aligned

    // `mainWindow` is the owner a box opened without a parent disables (may be null).
    CTimedMessageBox(CQtMessagePump& pump, QWidget* mainWindow);
    // Gives the owner back its input.
    ~CTimedMessageBox() override;

    // Disables the owner (`parent`, else the main window) when it is enabled, and shows the box. False when
    // the box could not be made (the owner is enabled again).
    bool Open(QWidget* parent = nullptr);
    // Open without a parent; before the main window exists the box gets a caption with the program's name.
    bool OpenTimed();
    // The message, centred up to kCentredUpTo characters and left-aligned beyond; always plain text.
    void SetText(const std::string& text);
    // Shows the buttons and waits for a click, for `timeoutMs` (0: no time-out) or for a quit of the pump.
    // Returns IDYES or IDNO (IDOK in an OK box, which `defaultAnswer` IDOK asks for), or `defaultAnswer`
    // when the time ran out or a quit came. `format` replaces the count-down text (with the seconds only);
    // `counting` is set while the count-down runs.
    int Run(uint32_t timeoutMs, int defaultAnswer, const char* format = nullptr, bool* counting = nullptr);
    // Ends a wait of Run that is under way, as if `answer` had been clicked (IDOK in an OK box); nothing when
    // Run is not waiting.
    void EndWait(int answer);
    // Enables the owner again and closes the box.
    void DestroyWindow();
    // Puts the box on the screen as it is now: runs the pending window events (no user input, no deliveries
    // of the pump), waiting a moment for the window system to map a box just shown. For callers that
    // deliver no messages, such as the stop sequence.
    void ShowPending();

    // For readers and tests.
    QLabel* MessageLine() const { return m_Message; }
    QLabel* StatusLine() const { return m_Status; }
    QPushButton* Button(int id) const;

protected:
    void setVisible(bool visible) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void accept() override {}
    void reject() override {}

private:
    CQtMessagePump& m_Pump;
    QPointer<QWidget> m_MainWindow;
    QPointer<QWidget> m_Owner;  // the window this box disabled
    bool m_OwnerDisabled = false;
    bool m_ForceShow = false;
    bool m_Waiting = false;       // Run waits for a click
    bool m_EndRequested = false;  // EndWait asked the wait to end with m_EndAnswer
    int m_EndAnswer = 0;
    QLabel* m_Message;
    QLabel* m_Status;
    QPushButton* m_Yes;
    QPushButton* m_No;
};
