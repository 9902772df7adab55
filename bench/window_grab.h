// The pixels a process's window shows, read back from the X server: the
// largest viewable top-level window whose _NET_WM_PID is the process.
#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace benchgrab {

// A null image and the reason in *error when the window cannot be read.
inline QImage windowOf(const QString &display, qint64 pid, QString *error)
{
    // Filled by xcb_connect with the screen named in the display string: ":1" gives 0, so the loop
    // below stays on the first screen.
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
    // xcb_connect returns an object even when it fails, so the error has to be asked for and the
    // object still released.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        *error = QStringLiteral("no connection to display %1").arg(display);
        return {};
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const char pidName[] = "_NET_WM_PID";
    // The 1 asks for the atom only if it already exists. If no client has created it, the answer
    // is NONE, no window matches, and the function ends in the "no viewable window" error.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof pidName - 1, pidName), nullptr);
    const xcb_atom_t pidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(atom);
    xcb_window_t best = XCB_WINDOW_NONE;
    int bestArea = 0, width = 0, height = 0;
    // Top-level windows are the root's children, or their children under a
    // window manager's frames.
    std::vector<std::pair<xcb_window_t, int>> pending{{root, 0}};
    // The root is searched at depth 0 and its children at depth 1; nothing below that is queried.
    while (!pending.empty()) {
        // Copied out, because pop_back destroys the element.
        const auto [parent, depth] = pending.back();
        pending.pop_back();
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
        if (!tree)
            continue;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_property_reply_t *p = xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            // The request reads one 32-bit unit of type CARDINAL. An absent property or one of
            // another type has length 0 and does not match.
            const bool ours = p && xcb_get_property_value_length(p) == 4
                && *static_cast<const quint32 *>(xcb_get_property_value(p)) == quint32(pid);
            free(p);
            // A window of another process is opened only when it is a child of the root; a
            // matching window is not searched further.
            if (!ours) {
                if (depth == 0)
                    pending.emplace_back(children[i], 1);
                continue;
            }
            xcb_get_window_attributes_reply_t *a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            free(a);
            xcb_get_geometry_reply_t *g =
                viewable ? xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr) : nullptr;
            // The comparison is strict, so of two windows with equal area the one found first
            // stays.
            if (g && g->width * g->height > bestArea) {
                bestArea = g->width * g->height;
                best = children[i];
                width = g->width;
                height = g->height;
            }
            free(g);
        }
        free(tree);
    }
    if (best == XCB_WINDOW_NONE) {
        xcb_disconnect(c);
        *error = QStringLiteral("no viewable window of process %1 on the display").arg(pid);
        return {};
    }
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, best, 0, 0, quint16(width), quint16(height), ~0u), nullptr);
    // Four bytes a pixel are required: an 800 x 600 window needs 1,920,000 bytes. A shorter answer
    // would make the row copy read past its end.
    if (!image || xcb_get_image_data_length(image) < width * height * 4) {
        free(image);
        xcb_disconnect(c);
        *error = QStringLiteral("the window's pixels cannot be read (not 32 bits a pixel?)");
        return {};
    }
    // The image owns its pixels, so the rows are copied before the reply is freed.
    QImage out(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.scanLine(y), xcb_get_image_data(image) + std::size_t(y) * width * 4, std::size_t(width) * 4);
    free(image);
    xcb_disconnect(c);
    return out;
}

} // namespace benchgrab
