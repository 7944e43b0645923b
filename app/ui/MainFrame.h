// The server's main window: File/Setup/Help menus, toolbar, status bar, the "Network Traffic" list and the
// title read from the traffic view's model, and the tray icon. Hides in the tray when minimised if merchant
// parameter 11 says so; closes only through OnClose, which runs the stop sequence once. GUI thread only
// (the model's change notice may come from any thread; it is posted to the GUI thread).
#pragma once

#include <QMainWindow>
#include <QSystemTrayIcon>
#include <atomic>
#include <memory>

#include "app/Layer.h"
#include "app/ui/FrameHooks.h"

class QAction;
class QLabel;
class QToolBar;
class QTreeView;
class CTrafficListModel;

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    static constexpr char kTrayTip[] = "QN 5.20";
    static constexpr int kTrayIconId = 150;

    // The model must outlive the frame. The tray icon is added at once, whatever the parameters say.
    CMainFrame(ITrafficViewModel& model, FrameHooks hooks, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The shell's traffic view goes in the window's middle in place of the frame's own list; the frame owns
    // it from then on (TrafficList() is then nullptr).
    void SetView(QWidget* view);
    // What ends the message loop after the close (FrameHooks::quit).
    void SetExit(std::function<void()> exit) { hooks_.quit = std::move(exit); }

    // The one close: File > Exit, the batch guard's posted close and the signals all come here. A Setup
    // form, About box or message box that is open is closed first (rejected; a dialog whose property
    // "staysOpenOnClose" is true, such as a progress box, is left alone) and the close goes on from the main
    // loop; a close during a start or stop sequence goes on after it (FrameHooks::deferClose). Then the stop
    // sequence runs (once, however often the close is asked for), the tray icon is removed, the window goes
    // and the message loop ends.
    void OnClose();
    // Setup > Merchant Parameters: the form, modal; OK restarts the interfaces unless exit has begun.
    void OnSetupMerchantParameters();
    // Help > About: the About box, modal.
    void OnAppAbout();
    // A tray icon event: a double-click brings a window hidden in the tray back (parameter 11 read again).
    void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);

    // Whether a message or progress box may show itself now: always while the window is visible, and while it
    // is hidden in the tray only for a box that waits without a time-out.
    bool MayShowBox(bool waitsWithoutTimeout) const;

    bool IsHiddenInTray() const { return hiddenInTray_; }
    bool IsExitRequested() const { return exitRequested_; }
    // True once the close has begun its stop sequence.
    bool IsClosing() const { return closing_; }
    // The tray icon, or nullptr once the close has removed it.
    QSystemTrayIcon* TrayIcon() const { return tray_.get(); }
    QAction* ExitAction() const { return exit_; }
    QAction* SetupAction() const { return setup_; }
    QAction* AboutAction() const { return about_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QTreeView* TrafficList() const { return list_; }

    // The status bar's indicator panes: "CAP", "NUM", "SCRL" while the key is on, empty while it is off.
    QStringList Indicators() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenusAndToolBar();
    void BuildStatusBar();
    void RefreshFromModel();
    void RefreshIndicators();
    bool TrayWanted() const;
    bool TrayAvailable() const;
    // Closes every open modal dialog but those marked to stay; TRUE while one is still open or running.
    bool CloseOpenDialogs();
    template <typename Dialog>
    int RunModal(Dialog& dialog);

    ITrafficViewModel& model_;
    FrameHooks hooks_;
    CTrafficListModel* rows_;
    QTreeView* list_;
    QToolBar* toolBar_ = nullptr;
    QList<QLabel*> indicators_;
    QAction* exit_ = nullptr;
    QAction* setup_ = nullptr;
    QAction* about_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::atomic<bool> refreshPosted_{false};
    int modalDepth_ = 0;
    bool hiddenInTray_ = false;
    bool exitRequested_ = false;
    bool closing_ = false;
    bool closeAllowed_ = false;
};
