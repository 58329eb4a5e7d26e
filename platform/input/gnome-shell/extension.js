// Miravo's push-to-talk key over any window of GNOME Shell (43, 44). GNOME hands a program no key of another's
// window; its shell sees every key. One program on the session bus (Miravo) asks for one key, a right-hand
// modifier; the shell takes that key's press as a shortcut of its own (the window in front still sees the
// modifier held, so AltGr still types "@"), and the next input after it tells the release (the modifier is no
// longer held) or a key typed with it (it still is). The watcher alone is told, and only "pressed",
// "released" and "typing": never which key was typed.
'use strict';

const { Clutter, Gio, GLib, Meta, Shell } = imports.gi;
const Main = imports.ui.main;

const PATH = '/app/miravo/Miravo/PushToTalk';
const INTERFACE = 'app.miravo.Miravo.PushToTalk';
const XML = `<node>
  <interface name="${INTERFACE}">
    <method name="Watch"><arg type="u" name="keycode" direction="in"/></method>
    <method name="Unwatch"/>
    <method name="Check">
      <arg type="u" name="keycode" direction="in"/>
      <arg type="s" name="reason" direction="out"/>
    </method>
    <signal name="Pressed"/>
    <signal name="Released"/>
    <signal name="Typing"/>
    <signal name="Ended"><arg type="s" name="reason"/></signal>
    <signal name="Suspended"/>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

// Linux key codes of the keys that may be watched: Right Ctrl, Right Alt, Right Super. Lock keys' bits never
// tell a held key.
const WATCHABLE = [97, 100, 126];
const LOCKS = Clutter.ModifierType.LOCK_MASK | Clutter.ModifierType.MOD2_MASK;
// A release that no input reported (the screen locked meanwhile) is still found by looking now and then.
const SAFETY_POLL_MS = 100;

function modifiers() {
    return global.get_pointer()[2] & Clutter.ModifierType.MODIFIER_MASK & ~LOCKS;
}

// mutter's accelerators take an X key code (the Linux code plus 8) written as hex.
function accelerator(keycode) {
    return `0x${(keycode + 8).toString(16)}`;
}

class PushToTalk {
    constructor() {
        this._watcher = null;
        this._nameWatch = 0;
        this._action = Meta.KeyBindingAction.NONE;
        this._held = false;
        this._bits = 0;
        this._typed = false;
        this._lastDeviceType = Clutter.InputDeviceType.KEYBOARD_DEVICE;
        this._activeWatch = 0;
        this._poll = 0;
        this._monitor = global.backend.get_core_idle_monitor();
        this._activated = global.display.connect('accelerator-activated', (display, action, device) => {
            if (action === this._action && this._action !== Meta.KeyBindingAction.NONE) this._pressed(device);
        });
        this._device = global.backend.connect('last-device-changed', (backend, device) => {
            this._lastDeviceType = device.get_device_type();
        });
        this._dbus = Gio.DBusExportedObject.wrapJSObject(XML, this);
        this._dbus.export(Gio.DBus.session, PATH);
    }

    get Version() {
        return 1;
    }

    WatchAsync([keycode], invocation) {
        const sender = invocation.get_sender();
        if (!WATCHABLE.includes(keycode)) {
            invocation.return_dbus_error(`${INTERFACE}.Error.NotWatchable`, 'only a right-hand modifier can be watched');
            return;
        }
        if (this._watcher && this._watcher !== sender) {
            invocation.return_dbus_error(`${INTERFACE}.Error.Busy`, 'another program watches the push-to-talk key');
            return;
        }
        this._release();
        this._ungrab();
        const action = global.display.grab_accelerator(accelerator(keycode), Meta.KeyBindingFlags.NONE);
        if (action === Meta.KeyBindingAction.NONE) {
            this._forget();
            invocation.return_dbus_error(`${INTERFACE}.Error.Taken`, 'GNOME uses the key for another shortcut');
            return;
        }
        this._action = action;
        // In windows and the overview; never on the lock screen.
        Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NORMAL |
            Shell.ActionMode.OVERVIEW);
        if (this._watcher !== sender) {
            this._watcher = sender;
            this._nameWatch = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
                Gio.BusNameWatcherFlags.NONE, null, () => this._forget());
        }
        invocation.return_value(null);
    }

    UnwatchAsync(params, invocation) {
        if (invocation.get_sender() === this._watcher) this._forget();
        invocation.return_value(null);
    }

    CheckAsync([keycode], invocation) {
        let reason = '';
        const sender = invocation.get_sender();
        if (!WATCHABLE.includes(keycode)) {
            reason = 'GNOME Shell lets Miravo take only a right-hand modifier';
        } else if (this._watcher && this._watcher !== sender) {
            reason = 'another program watches the key through Miravo\'s GNOME Shell extension';
        } else if (!(this._action !== Meta.KeyBindingAction.NONE && this._watcher === sender)) {
            const action = global.display.grab_accelerator(accelerator(keycode), Meta.KeyBindingFlags.NONE);
            if (action === Meta.KeyBindingAction.NONE) reason = 'GNOME uses it for another shortcut';
            else global.display.ungrab_accelerator(action);
        }
        invocation.return_value(new GLib.Variant('(s)', [reason]));
    }

    // GNOME switches its extensions off while the screen is locked and on again after: the watcher is told to
    // wait for that, not that the user switched it off.
    destroy(locked) {
        if (locked) {
            this._release();
            this._emit('Suspended');
            this._forget();
        } else {
            this._forget('Miravo\'s GNOME Shell extension was switched off');
        }
        global.display.disconnect(this._activated);
        global.backend.disconnect(this._device);
        this._dbus.unexport();
    }

    _emit(name, parameters = null) {
        if (!this._watcher) return;
        Gio.DBus.session.emit_signal(this._watcher, PATH, INTERFACE, name, parameters);
    }

    _pressed(device) {
        if (this._held) return;
        this._held = true;
        this._typed = false;
        this._lastDeviceType = device ? device.get_device_type() : Clutter.InputDeviceType.KEYBOARD_DEVICE;
        // No other modifier is held when the shortcut fires: what is held now is the key's own.
        this._bits = modifiers();
        this._emit('Pressed');
        this._watchNextInput();
        this._poll = GLib.timeout_add(GLib.PRIORITY_DEFAULT, SAFETY_POLL_MS, () => {
            if (this._held && (modifiers() & this._bits) === 0) this._release();
            return this._held ? GLib.SOURCE_CONTINUE : (this._poll = 0, GLib.SOURCE_REMOVE);
        });
    }

    _watchNextInput() {
        this._activeWatch = this._monitor.add_user_active_watch(() => {
            this._activeWatch = 0;
            if (!this._held) return;
            if (this._bits === 0 || (modifiers() & this._bits) === 0) {
                this._release();
                return;
            }
            // Still held: another key, or the pointer, moved. Only a key is typing.
            if (!this._typed && this._lastDeviceType === Clutter.InputDeviceType.KEYBOARD_DEVICE) {
                this._typed = true;
                this._emit('Typing');
            }
            this._watchNextInput();
        });
    }

    _release() {
        if (!this._held) return;
        this._held = false;
        if (this._activeWatch) this._monitor.remove_watch(this._activeWatch);
        this._activeWatch = 0;
        if (this._poll) GLib.source_remove(this._poll);
        this._poll = 0;
        this._emit('Released');
    }

    _ungrab() {
        if (this._action !== Meta.KeyBindingAction.NONE) global.display.ungrab_accelerator(this._action);
        this._action = Meta.KeyBindingAction.NONE;
    }

    // The watcher left, unwatched, or the extension is switched off: nothing of it stays grabbed.
    _forget(reason) {
        this._release();
        if (reason) this._emit('Ended', new GLib.Variant('(s)', [reason]));
        this._ungrab();
        if (this._nameWatch) Gio.bus_unwatch_name(this._nameWatch);
        this._nameWatch = 0;
        this._watcher = null;
    }
}

class Extension {
    enable() {
        this._pushToTalk = new PushToTalk();
    }

    disable() {
        this._pushToTalk.destroy(Main.sessionMode.isLocked);
        this._pushToTalk = null;
    }
}

function init() {
    return new Extension();
}
