/*
 * Both overloads settle on a connection and a screen number, then share one lookup of the
 * selection's owner, which keeps a definite "no" apart from "no answer".
 */
#include "platform/windows/Compositor.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

std::optional<bool> selectionOwned(xcb_connection_t* c, int screenNumber) {
    // xcb_connect returns an object even when it fails, so a null test alone would let a dead
    // connection through.
    if (!c || xcb_connection_has_error(c)) return std::nullopt;
    const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    // only_if_exists: an atom nobody ever made has no owner either.
    auto atomCookie = xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(xcb_intern_atom_reply(c, atomCookie, nullptr),
                                                                        &std::free);
    // No reply means the request failed and the answer is unknown; a reply without an atom is a
    // definite no.
    if (!atom) return std::nullopt;
    if (atom->atom == XCB_ATOM_NONE) return false;
    auto ownerCookie = xcb_get_selection_owner(c, atom->atom);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, ownerCookie, nullptr), &std::free);
    if (!owner) return std::nullopt;
    return owner->owner != XCB_WINDOW_NONE;
}

}  // namespace

std::optional<bool> compositorRunning(const std::string& display) {
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber), xcb_disconnect);
    return selectionOwned(connection.get(), screenNumber);
}

std::optional<bool> compositorRunning(xcb_connection_t* connection) {
    // An xcb connection does not tell its default screen, so $DISPLAY is parsed again: ":1.2"
    // gives screen 2, hence _NET_WM_CM_S2. The parser allocates the host, which is freed here
    // unused.
    char* host = nullptr;
    int displayNumber = 0, screenNumber = 0;
    if (!xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber)) screenNumber = 0;
    std::free(host);
    return selectionOwned(connection, screenNumber);
}

}  // namespace platform
