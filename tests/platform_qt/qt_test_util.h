// Helpers for driving the Qt front end in tests.
#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>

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

}  // namespace kelvor::test
