// Test helper for the window's tests: one QApplication for the test program (offscreen platform), a traffic
// model fake, parameter maps from a few numbers, modal dialogs driven from a timer, and pictures saved under
// the build folder. GUI thread only.
#pragma once

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/ui/FrameHooks.h"
#include "server/params/ParamSettings.h"
#include "tests/support/QtApp.h"

namespace uitest {

// The test program's one QApplication, with a quit reached by an earlier test forgotten: Qt keeps a quit
// asked for outside its main loop, and every later modal dialog would return at once. Running the main loop
// once to its own exit clears it.
inline QApplication& App() {
    QApplication& app = testsupport::QtApp();
    QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return app;
}

// The default record with some values replaced (numbers not in the record are added).
inline CParmFieldMap Params(const std::map<int32_t, std::string>& values) {
    CParamSettings settings;
    settings.SetDefaults();
    CParmFieldMap map;
    settings.GetParmMap(map);
    for (const auto& [number, value] : values) {
        const CParmField* field = map.Lookup(number);
        map.SetAt(number, field != nullptr ? CParmField(field->GetType(), field->GetName(), value)
                                           : CParmField(CParmType(), "TEST", value));
    }
    return map;
}

class FakeTrafficModel : public ITrafficViewModel {
public:
    std::string GetTitle() const override {
        std::lock_guard<std::mutex> hold(lock_);
        return title_;
    }
    std::vector<std::string> GetRows() const override {
        std::lock_guard<std::mutex> hold(lock_);
        return rows_;
    }
    void SetChangeListener(std::function<void()> listener) override {
        std::lock_guard<std::mutex> hold(lock_);
        listener_ = std::move(listener);
    }
    void Set(std::string title, std::vector<std::string> rows) {
        std::function<void()> listener;
        {
            std::lock_guard<std::mutex> hold(lock_);
            title_ = std::move(title);
            rows_ = std::move(rows);
            listener = listener_;
        }
        if (listener) listener();
    }
    bool HasListener() const {
        std::lock_guard<std::mutex> hold(lock_);
        return static_cast<bool>(listener_);
    }

private:
    mutable std::mutex lock_;
    std::string title_;
    std::vector<std::string> rows_;
    std::function<void()> listener_;
};

// Calls `act` with the active modal widget as soon as one is open (checked from the event loop).
inline void WhenModalOpens(std::function<void(QWidget*)> act) {
    auto* poll = new QTimer(&App());
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        poll->stop();
        poll->deleteLater();
        act(modal);
    });
    poll->start();
}

// Renders `widget` into <build>/pictures/<name>.png; returns the file's path, or an empty text on failure.
inline QString SavePicture(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(KX_PICTURES_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget.grab().save(path) ? path : QString();
}

}  // namespace uitest
