// Helpers for driving the Qt front end in tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

namespace kelvor::test {

// Acts on the next modal dialog once it shows (a box, the file browser,
// the start dialog), from inside that dialog's own event loop.
class ModalDriver {
public:
    ModalDriver() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w && ++tries_ < 400) return;
            timer_.stop();
            if (w && act_) act_(w);
        });
    }
    void next(std::function<void(QWidget*)> act) {
        act_ = std::move(act);
        tries_ = 0;
        timer_.start();
    }

private:
    QTimer timer_;
    std::function<void(QWidget*)> act_;
    int tries_ = 0;
};

inline std::string str(const QString& s) { return s.toStdString(); }

// Saves the widget as it shows at its natural size, as a picture in the
// build folder for a person to look at.
inline void save_shot(QWidget& w, const char* name) {
    QDir().mkpath(QStringLiteral(KELVOR_SCREENSHOT_DIR));
    w.resize(w.sizeHint().expandedTo(w.size()));
    const QPixmap pm = w.grab();
    ASSERT_FALSE(pm.isNull());
    EXPECT_TRUE(pm.save(QStringLiteral(KELVOR_SCREENSHOT_DIR "/%1").arg(QLatin1String(name))));
}

}  // namespace kelvor::test
