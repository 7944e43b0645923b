// CMainFrame: the server's main window around the traffic view. Its close path (OnClose) is the one way the
// program ends: File > Exit, the batch guard's posted close, SIGTERM and SIGINT all take it; the window
// manager's close is refused. GUI thread only.
#pragma once

#include <QMainWindow>
#include <functional>

class CKTXView;

class CMainFrame : public QMainWindow {
public:
    explicit CMainFrame(QWidget* parent = nullptr);

    // The view in the window's middle (owned by the frame from now on).
    void SetView(CKTXView* view);
    CKTXView* View() const { return m_View; }
    // What follows the stop sequence: the program's exit steps.
    void SetExit(std::function<void()> exit) { m_Exit = std::move(exit); }

    // The close: the view's whole stop sequence (WM_APP+3, run before this returns), then the exit steps. A
    // close that arrives while a start or stop sequence runs waits for its end; a close after the first is
    // absorbed.
    void OnClose();
    bool IsClosing() const { return m_Closing; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CKTXView* m_View = nullptr;
    std::function<void()> m_Exit;
    bool m_Closing = false;
    bool m_Closed = false;
};
