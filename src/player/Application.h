#pragma once
// The application object: a message hook that sees every key and wheel event
// of every window before it is dispatched, and the default error report for
// errors that no handler catches.

#include <QApplication>
#include <exception>
#include <functional>

class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    // Sees each key press and wheel turn once, with the widget it is meant
    // for, before that widget does; never consumes them. Popup menus and modal
    // dialogs keep their input to themselves.
    std::function<void(QObject *receiver, QEvent *event)> OnMessage;
    // Runs after that input event has been through its widget and its parents.
    std::function<void(QObject *receiver, QEvent *event)> OnDispatched;

    bool notify(QObject *receiver, QEvent *event) override;

    // The default error report: a message box with the error's text.
    static void ShowException(const std::exception &error);
    static void ShowException(const QString &text);
};

// Runs f; an error it raises goes to the default error report.
template <typename F> void reportErrors(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        TApplication::ShowException(e);
    }
}

// Message box with an OK button and the information icon.
void ShowInformation(QWidget *parent, const QString &title, const QString &text);
