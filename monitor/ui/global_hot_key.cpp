/*
 * Grabs Ctrl+Shift+F9 on the X11 root window and emits Activated when it is pressed. Registering
 * grabs the key once for each state of the lock keys, then installs this object as a native event
 * filter that picks the matching key presses out of the event stream. A keycode other than 0 is
 * the mark of being registered, and Unregister undoes both steps.
 */
#include "monitor/ui/global_hot_key.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace monitor {

namespace {

// The lock modifiers that must not keep the key from working.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kModifiers = ControlMask | ShiftMask;

// The X error handler is a plain function without a context pointer, so it reports through this
// variable, cleared before each attempt.
bool grabFailed = false;

int OnGrabError(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) grabFailed = true;
    return 0;
}

Display* X11Display() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

}  // namespace

GlobalHotKey::GlobalHotKey(QObject* parent) : QObject(parent) {}

GlobalHotKey::~GlobalHotKey() { Unregister(); }

bool GlobalHotKey::RegisterCtrlShiftF9() {
    Display* display = X11Display();
    if (!display || keycode_ != 0) return keycode_ != 0;
    const KeyCode code = XKeysymToKeycode(display, XK_F9);
    if (code == 0) return false;
    const Window root = DefaultRootWindow(display);
    // Errors of earlier requests arrive now and still reach the previous handler.
    XSync(display, False);
    grabFailed = false;
    const auto previous = XSetErrorHandler(&OnGrabError);
    for (unsigned lock : kLockVariants) XGrabKey(display, code, kModifiers | lock, root, True, GrabModeAsync, GrabModeAsync);
    // X reports errors late. This round trip brings those of the grabs in before the handler is
    // put back and grabFailed is read.
    XSync(display, False);
    XSetErrorHandler(previous);
    if (grabFailed) {
        // All or nothing: one refused variant also releases those that were granted.
        for (unsigned lock : kLockVariants) XUngrabKey(display, code, kModifiers | lock, root);
        XSync(display, False);
        return false;
    }
    keycode_ = code;
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void GlobalHotKey::Unregister() {
    if (keycode_ == 0) return;
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    if (Display* display = X11Display()) {
        const Window root = DefaultRootWindow(display);
        for (unsigned lock : kLockVariants) XUngrabKey(display, keycode_, kModifiers | lock, root);
        XSync(display, False);
    }
    keycode_ = 0;
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (keycode_ == 0 || eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Caps Lock and Num Lock are left out of the comparison, while Mod1 or Mod4 held down makes it
    // another combination.
    const unsigned relevant = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;
    if (key->detail != keycode_ || (key->state & relevant) != kModifiers) return false;
    Q_EMIT Activated();
    return true;
}

}  // namespace monitor
