#include "app/ui/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include "app/ui/AboutDlg.h"
#include "app/ui/GuiThread.h"
#include "app/ui/LockKeyState.h"
#include "app/ui/SetupMerchantParametersDlg.h"
#include "app/ui/TrafficListModel.h"
#include "app/ui/UiResources.h"
#include "app/ui/WindowRaise.h"

namespace {

constexpr int32_t kTrayParameter = 11;  // GO TO SYSTEM TRAY WHEN MINIMIZED
constexpr char kIdleMessage[] = "Ready";
// The status bar's key indicators, each shown while its key is on.
constexpr struct {
    const char* text;
    LockKey key;
} kIndicators[] = {{"CAP", kCapsLock}, {"NUM", kNumLock}, {"SCRL", kScrollLock}};

}  // namespace

CMainFrame::CMainFrame(ITrafficViewModel& model, FrameHooks hooks, QWidget* parent)
    : QMainWindow(parent),
      model_(model),
      hooks_(std::move(hooks)),
      rows_(new CTrafficListModel(this)),
      list_(new QTreeView(this)) {
    InitUiResources();
    // Caption, system menu, minimise and maximise; no close button: the program closes through File > Exit.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint);
    setWindowIcon(QIcon(QStringLiteral(":/ui/frame.png")));
    resize(760, 440);

    BuildMenusAndToolBar();
    BuildStatusBar();

    list_->setModel(rows_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->header()->setStretchLastSection(true);
    list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setCentralWidget(list_);

    // The title comes only from the view's model, never from a document name or the application's.
    RefreshFromModel();
    model_.SetChangeListener([this] {
        if (refreshPosted_.exchange(true)) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                refreshPosted_ = false;
                RefreshFromModel();
            },
            Qt::QueuedConnection);
    });

    // The tray icon is added in every case; a desktop without a tray simply does not show it.
    tray_ = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/ui/tray.png")));
    tray_->setToolTip(QString::fromLatin1(kTrayTip));
    connect(tray_.get(), &QSystemTrayIcon::activated, this, &CMainFrame::OnTrayActivated);
    tray_->show();
}

CMainFrame::~CMainFrame() {
    model_.SetChangeListener(nullptr);
}

void CMainFrame::SetView(QWidget* view) {
    setCentralWidget(view);  // deletes the frame's own list
    list_ = nullptr;
}

void CMainFrame::BuildMenusAndToolBar() {
    exit_ = new QAction(QStringLiteral("E&xit"), this);
    setup_ =
        new QAction(QIcon(QStringLiteral(":/ui/setup.png")), QStringLiteral("&Merchant Parameters"), this);
    setup_->setStatusTip(QStringLiteral("Setup Merchant Parameters"));
    setup_->setToolTip(QStringLiteral("Setup"));
    about_ = new QAction(QIcon(QStringLiteral(":/ui/about.png")), QStringLiteral("&About"), this);
    connect(exit_, &QAction::triggered, this, &CMainFrame::OnClose);
    connect(setup_, &QAction::triggered, this, &CMainFrame::OnSetupMerchantParameters);
    connect(about_, &QAction::triggered, this, &CMainFrame::OnAppAbout);

    menuBar()->addMenu(QStringLiteral("&File"))->addAction(exit_);
    menuBar()->addMenu(QStringLiteral("Setup"))->addAction(setup_);
    menuBar()->addMenu(QStringLiteral("&Help"))->addAction(about_);

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setMovable(true);
    toolBar_->setFloatable(true);
    toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
    toolBar_->addAction(setup_);
    toolBar_->addSeparator();
    toolBar_->addAction(about_);
    addToolBar(Qt::TopToolBarArea, toolBar_);
}

void CMainFrame::BuildStatusBar() {
    // The message pane (menu prompts cover it while shown), then the three key indicators.
    statusBar()->addWidget(new QLabel(QString::fromLatin1(kIdleMessage)), 1);
    for (const auto& indicator : kIndicators) {
        auto* pane = new QLabel;
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QString::fromLatin1(indicator.text)) +
                              12);
        statusBar()->addPermanentWidget(pane);
        indicators_ << pane;
    }
    // Read again after every key and whenever the window becomes active, as the keys may change elsewhere.
    QCoreApplication::instance()->installEventFilter(this);
    RefreshIndicators();
}

void CMainFrame::RefreshIndicators() {
    const unsigned on = hooks_.lockKeys ? hooks_.lockKeys() : ReadLockKeys();
    for (int index = 0; index < indicators_.size(); ++index) {
        const auto& indicator = kIndicators[index];
        indicators_[index]->setText((on & indicator.key) != 0 ? QString::fromLatin1(indicator.text)
                                                              : QString());
    }
}

QStringList CMainFrame::Indicators() const {
    QStringList texts;
    for (const QLabel* pane : indicators_) texts << pane->text();
    return texts;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyRelease || (type == QEvent::WindowActivate && watched == this))
        RefreshIndicators();
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::RefreshFromModel() {
    setWindowTitle(QString::fromStdString(model_.GetTitle()));
    // Once the view took the list's place, nobody shows the frame's own rows.
    if (list_) rows_->SetRows(model_.GetRows());
}

bool CMainFrame::TrayWanted() const {
    return hooks_.params && hooks_.params().GetValueText(kTrayParameter) == "Y";
}

bool CMainFrame::TrayAvailable() const {
    return hooks_.trayAvailable ? hooks_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || hiddenInTray_) return;
    // Parameter 11 is read again at each minimise. Without a tray to come back from, the window only
    // minimises: hidden, it could never be brought back.
    if (!TrayWanted() || !TrayAvailable() || !tray_) return;
    hiddenInTray_ = true;
    // Hidden once the state change is complete.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hiddenInTray_) hide();
        },
        Qt::QueuedConnection);
}

void CMainFrame::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::DoubleClick) return;
    // Parameter 11 is read again at each double-click. A window that is hidden in the tray comes back
    // whatever the parameter says now: nothing else could bring it back.
    if (!TrayWanted() && !hiddenInTray_) return;
    hiddenInTray_ = false;
    showNormal();
    RaiseWindow(*this);
    activateWindow();
}

bool CMainFrame::MayShowBox(bool waitsWithoutTimeout) const {
    return waitsWithoutTimeout || (isVisible() && !hiddenInTray_);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The window manager's close is refused: the program closes only through OnClose.
    if (!closeAllowed_) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool CMainFrame::CloseOpenDialogs() {
    bool open = modalDepth_ > 0;
    if (hooks_.dismissMessages && hooks_.dismissMessages()) open = true;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog == nullptr || !dialog->isVisible() || dialog->windowModality() == Qt::NonModal) continue;
        if (dialog->property("staysOpenOnClose").toBool()) continue;
        dialog->reject();
        open = true;
    }
    return open;
}

void CMainFrame::OnClose() {
    AssertInGuiThread("CMainFrame::OnClose");
    if (closing_) return;
    exitRequested_ = true;
    if (CloseOpenDialogs()) {
        // The dialog's own loop must return first; the close goes on from the main loop.
        QTimer::singleShot(0, this, &CMainFrame::OnClose);
        return;
    }
    // A close during a start or stop sequence goes on once that sequence has ended.
    if (hooks_.deferClose && hooks_.deferClose([this] { OnClose(); })) return;
    closing_ = true;
    if (hooks_.stopInterfaces) hooks_.stopInterfaces();
    tray_.reset();
    closeAllowed_ = true;
    close();
    if (hooks_.quit)
        hooks_.quit();
    else
        QCoreApplication::quit();
}

template <typename Dialog>
int CMainFrame::RunModal(Dialog& dialog) {
    ++modalDepth_;
    const int result = dialog.exec();
    --modalDepth_;
    return result;
}

void CMainFrame::OnSetupMerchantParameters() {
    if (exitRequested_) return;
    CSetupMerchantParametersDlg form(hooks_.params, this);
    const int result = RunModal(form);
    // Once exit has begun the interfaces stay stopped: the close runs the stop sequence next.
    if (result == QDialog::Accepted && !exitRequested_ && hooks_.restartInterfaces)
        hooks_.restartInterfaces();
}

void CMainFrame::OnAppAbout() {
    if (exitRequested_) return;
    CAboutDlg about(this);
    RunModal(about);
}
