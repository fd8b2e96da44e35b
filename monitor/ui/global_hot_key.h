// A desktop-wide hot key (one key with modifiers) for the running program. It
// works on X11 desktops; elsewhere Register answers false and nothing happens.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace monitor {

class GlobalHotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit GlobalHotKey(QObject* parent = nullptr);
    ~GlobalHotKey() override;

    // Ctrl+Shift+F9. False when the desktop offers no global keys or another
    // program holds this one.
    bool RegisterCtrlShiftF9();
    void Unregister();
    bool Registered() const { return keycode_ != 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void Activated();

private:
    unsigned keycode_ = 0;
};

}  // namespace monitor
