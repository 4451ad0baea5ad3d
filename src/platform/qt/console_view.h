// The console of the main window: the scroll-back of every line written, and
// under it the prompt and the input line.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kelvor::platform::qt {

class ConsoleView : public QWidget {
public:
    explicit ConsoleView(QWidget* parent = nullptr);

    // Adds one line at the end and paints it at once, so it shows even while
    // a long command keeps the event loop from running.
    void append(const QString& text, bool highlighted);
    void set_prompt(const QString& prompt);
    // Active: typing accepted and Return delivers the line; inactive: shown,
    // no typing; hidden.
    void set_status(int status);
    int status() const { return status_; }
    // Keyboard focus to the input line; while the console is inactive, as
    // soon as it turns active.
    void focus_input();

    // Called with the typed line when Return is pressed in the active
    // console.  The line is echoed behind the prompt and the console turns
    // inactive until the program asks for the next line.
    std::function<void(const QString&)> on_line;

    QPlainTextEdit* scrollback() const { return view_; }
    QLineEdit* input() const { return input_; }
    QLabel* prompt_label() const { return prompt_; }

    // Preferred height for `rows` rows of the layout grid.
    void set_rows(int rows) { rows_ = rows; updateGeometry(); }
    QSize sizeHint() const override;

private:
    void line_entered();
    // The last line in view, at the start of its line.
    void show_end();

    QPlainTextEdit* view_;
    QLabel* prompt_;
    QLineEdit* input_;
    int status_;
    bool focus_wanted_ = false;   // asked for while the input was disabled
    bool end_wanted_ = false;     // a line was added: the end stays in view while the layout settles
    int rows_ = 20;
};

}  // namespace kelvor::platform::qt
