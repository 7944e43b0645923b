#include "app/shell/MainFrame.h"

#include <QCloseEvent>

#include "app/shell/KTXView.h"
#include "app/shell/TrafficModel.h"

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    resize(640, 400);
}

void CMainFrame::SetView(CKTXView* view) {
    m_View = view;
    setCentralWidget(view);
}

void CMainFrame::OnClose() {
    if (m_Closing) return;
    if (m_View && m_View->InSequence()) {
        // Not inside a running sequence: it ends first, then the close is posted again.
        m_View->DeferClose([this] { OnClose(); });
        return;
    }
    m_Closing = true;
    if (m_View) m_View->StopInterfaces();  // WM_APP+3, sent: the stop sequence runs to its end here
    m_Closed = true;
    close();
    if (m_Exit) m_Exit();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Only OnClose closes the window; the window manager's close button does nothing.
    if (m_Closed) {
        event->accept();
    } else {
        event->ignore();
    }
}
