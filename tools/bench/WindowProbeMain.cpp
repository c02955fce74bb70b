// quorvantelix-winprobe: watches a window of another process from outside, through the X
// server only, for the window benchmark. It reads one command a line from stdin and answers
// each with one line on stdout:
//   window PID              find the mapped top-level window of process PID; answers
//                           "window ID X Y W H" once it has painted
//   focus                   give that window the keyboard focus
//   pointer X Y             move the pointer (window coordinates; may lie outside it)
//   ping-start MS           send a _NET_WM_PING to the window every MS milliseconds
//   ping-stop [FILE]        stop and answer "ping SENT ANSWERED P50 P99 MAX DAMAGE" (µs;
//                           DAMAGE: repaints of the window seen while pinging); FILE gets
//                           every round trip in the order sent
//   key KEYS                press and release KEYS (Return, ctrl+v, alt+m, Down, ...) and
//                           wait until the window's repaint is over: "key FIRST LAST N"
//   press KEYS              the same without waiting: "press"
//   drag X1 Y1 X2 Y2 ...    press the left button at (X1, Y1), move through the points in
//                           steps, letting each step's repaint end, then release at the
//                           last point: "drag FIRST LAST N"
//   snap FILE               write the window's picture as a binary PPM: "snap W H"
// FIRST and LAST are the microseconds from the input event to the first and the last
// repaint (XDamage) of the burst it caused; the burst is over when the window has not
// been drawn to for the quiet time (--quiet-ms, 500 by default). N is the number of
// damage rectangles. A toolkit answers _NET_WM_PING from its event loop, so the round
// trip is the time that loop takes to get to a message from the window system.
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long micros(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

struct Probe
{
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_window_t win = 0;
    int winX = 0, winY = 0, winW = 0, winH = 0;
    uint8_t damageEvent = 0;
    xcb_atom_t wmProtocols = 0, netWmPing = 0, netWmPid = 0;
    int quietMs = 500;

    // Pings: sequence number -> send time; the answered round trips.
    bool pinging = false;
    Clock::duration pingInterval{};
    Clock::time_point nextPing{};
    uint32_t nextSeq = 1;
    std::map<uint32_t, Clock::time_point> outstanding;
    std::vector<long long> roundTrips;
    long long pingsSent = 0;

    // Damage of the window.
    long long damageCount = 0;
    Clock::time_point firstDamage{}, lastDamage{};

    xcb_atom_t atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    void handle(xcb_generic_event_t* ev, Clock::time_point now)
    {
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
            if (m->type == wmProtocols && m->data.data32[0] == netWmPing && m->window == root) {
                const auto it = outstanding.find(m->data.data32[1]);
                if (it != outstanding.end()) {
                    roundTrips.push_back(micros(now - it->second));
                    outstanding.erase(it);
                }
            }
        } else if (damageEvent != 0 && type == damageEvent + XCB_DAMAGE_NOTIFY) {
            if (damageCount++ == 0)
                firstDamage = now;
            lastDamage = now;
        }
    }

    void drain()
    {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            handle(ev, Clock::now());
            std::free(ev);
        }
    }

    void sendPing()
    {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = win;
        m.type = wmProtocols;
        m.data.data32[0] = netWmPing;
        m.data.data32[1] = nextSeq;
        m.data.data32[2] = win;
        outstanding[nextSeq++] = Clock::now();
        ++pingsSent;
        xcb_send_event(c, 0, win, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c);
    }

    // Handles events (and sends the pings that fall due) until `until`, or until stdin
    // has a line when `stdinToo`.
    void pump(Clock::time_point until, bool stdinToo)
    {
        for (;;) {
            drain();
            Clock::time_point now = Clock::now();
            if (pinging && now >= nextPing) {
                sendPing();
                nextPing += pingInterval;
                if (nextPing < now) // never send a backlog of pings in one burst
                    nextPing = now + pingInterval;
                continue;
            }
            if (now >= until)
                return;
            Clock::time_point wake = until;
            if (pinging)
                wake = std::min(wake, nextPing);
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
            // Rounded up, so a wait shorter than a millisecond does not spin.
            const int ms = wake == Clock::time_point::max()
                               ? -1
                               : static_cast<int>((micros(wake - now) + 999) / 1000);
            const int n = ::poll(fds, stdinToo ? 2 : 1, ms);
            if (n > 0 && stdinToo && (fds[1].revents & (POLLIN | POLLHUP)))
                return;
            if (xcb_connection_has_error(c)) {
                std::fprintf(stderr, "winprobe: the X connection failed\n");
                std::exit(1);
            }
        }
    }

    // After an input event at t0: waits until the window has not been drawn to for the
    // quiet time (at most 60 s), then reports the burst.
    std::string settle(Clock::time_point t0)
    {
        const auto quiet = std::chrono::milliseconds(quietMs);
        const auto limit = t0 + std::chrono::seconds(60);
        for (;;) {
            const Clock::time_point from = damageCount > 0 ? lastDamage : t0;
            if (Clock::now() >= from + quiet || Clock::now() >= limit)
                break;
            pump(std::min(from + quiet, limit), false);
        }
        std::ostringstream out;
        if (damageCount == 0)
            out << "-1 -1 0";
        else
            out << micros(firstDamage - t0) << ' ' << micros(lastDamage - t0) << ' ' << damageCount;
        return out.str();
    }

    void resetDamage() { damageCount = 0; }

    void fake(uint8_t type, uint8_t detail, int x = 0, int y = 0)
    {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root : 0,
                            static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    }

    uint8_t keycode(uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const uint8_t lo = setup->min_keycode, hi = setup->max_keycode;
        auto* r = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, lo, static_cast<uint8_t>(hi - lo + 1)), nullptr);
        uint8_t found = 0;
        if (r) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
            const int per = r->keysyms_per_keycode;
            for (int k = 0; k <= hi - lo && found == 0; ++k)
                for (int j = 0; j < per && j < 2; ++j)
                    if (syms[k * per + j] == keysym)
                        found = static_cast<uint8_t>(lo + k);
            std::free(r);
        }
        return found;
    }

    bool findWindow(long pid)
    {
        const auto limit = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < limit) {
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
            if (tree) {
                const xcb_window_t* kids = xcb_query_tree_children(tree);
                long best = 0;
                for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                    auto* attr = xcb_get_window_attributes_reply(
                        c, xcb_get_window_attributes(c, kids[i]), nullptr);
                    const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
                    std::free(attr);
                    auto* prop = xcb_get_property_reply(
                        c, xcb_get_property(c, 0, kids[i], netWmPid, XCB_ATOM_CARDINAL, 0, 1),
                        nullptr);
                    const bool ours = prop && xcb_get_property_value_length(prop) == 4 &&
                                      *static_cast<uint32_t*>(xcb_get_property_value(prop)) ==
                                          static_cast<uint32_t>(pid);
                    std::free(prop);
                    auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
                    if (viewable && ours && geo && long(geo->width) * geo->height > best) {
                        best = long(geo->width) * geo->height;
                        win = kids[i];
                        winW = geo->width;
                        winH = geo->height;
                    }
                    std::free(geo);
                }
                std::free(tree);
            }
            if (win != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (win == 0)
            return false;
        auto* pos = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, win, root, 0, 0), nullptr);
        if (pos) {
            winX = pos->dst_x;
            winY = pos->dst_y;
        }
        std::free(pos);
        xcb_damage_create(c, xcb_generate_id(c), win, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(c);
        // The first paint is over when the window has been quiet for a while.
        resetDamage();
        settle(Clock::now());
        return true;
    }
};

uint32_t keysymOf(const std::string& name)
{
    static const std::map<std::string, uint32_t> named = {
        {"Return", 0xff0d}, {"Escape", 0xff1b}, {"Home", 0xff50},     {"Up", 0xff52},
        {"Down", 0xff54},   {"ctrl", 0xffe3},   {"shift", 0xffe1},    {"alt", 0xffe9},
        {"Delete", 0xffff}, {"End", 0xff57},    {"Page_Down", 0xff56}};
    const auto it = named.find(name);
    if (it != named.end())
        return it->second;
    if (name.size() == 1)
        return static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(name[0])));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Probe p;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--quiet-ms") == 0)
            p.quietMs = std::atoi(argv[i + 1]);
    int screen = 0;
    // A display that has only just started may not take connections yet.
    for (int attempt = 0;; ++attempt) {
        p.c = xcb_connect(nullptr, &screen);
        if (!xcb_connection_has_error(p.c) || attempt == 50)
            break;
        xcb_disconnect(p.c);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (xcb_connection_has_error(p.c)) {
        std::fprintf(stderr, "winprobe: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(p.c));
    for (int i = 0; i < screen; ++i)
        xcb_screen_next(&it);
    p.root = it.data->root;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(p.c, &xcb_damage_id);
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(p.c, &xcb_test_id);
    if (!damage || !damage->present || !xtest || !xtest->present) {
        std::fprintf(stderr, "winprobe: the X server lacks DAMAGE or XTEST\n");
        return 1;
    }
    p.damageEvent = damage->first_event;
    std::free(xcb_damage_query_version_reply(p.c, xcb_damage_query_version(p.c, 1, 1), nullptr));
    p.wmProtocols = p.atom("WM_PROTOCOLS");
    p.netWmPing = p.atom("_NET_WM_PING");
    p.netWmPid = p.atom("_NET_WM_PID");
    // The toolkit sends its answer to the root window, to whoever listens there.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(p.c, p.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(p.c);

    std::string buffer;
    for (;;) {
        size_t nl;
        while ((nl = buffer.find('\n')) == std::string::npos) {
            p.pump(Clock::time_point::max(), true);
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0)
                return 0;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        std::istringstream line(buffer.substr(0, nl));
        buffer.erase(0, nl + 1);
        std::string cmd;
        line >> cmd;
        std::string answer = cmd;
        if (cmd == "window") {
            long pid = 0;
            line >> pid;
            if (!p.findWindow(pid)) {
                std::fprintf(stderr, "winprobe: no window of process %ld\n", pid);
                return 1;
            }
            answer += " " + std::to_string(p.win) + " " + std::to_string(p.winX) + " " +
                      std::to_string(p.winY) + " " + std::to_string(p.winW) + " " +
                      std::to_string(p.winH);
        } else if (cmd == "focus") {
            xcb_set_input_focus(p.c, XCB_INPUT_FOCUS_POINTER_ROOT, p.win, XCB_CURRENT_TIME);
            xcb_flush(p.c);
            p.resetDamage();
            p.settle(Clock::now());
        } else if (cmd == "pointer") {
            int x = 0, y = 0;
            line >> x >> y;
            p.fake(XCB_MOTION_NOTIFY, 0, p.winX + x, p.winY + y);
            xcb_flush(p.c);
            p.resetDamage();
            p.settle(Clock::now());
        } else if (cmd == "ping-start") {
            int ms = 5;
            line >> ms;
            p.roundTrips.clear();
            p.outstanding.clear();
            p.pingsSent = 0;
            p.resetDamage();
            p.pinging = true;
            p.pingInterval = std::chrono::milliseconds(ms);
            p.nextPing = Clock::now();
        } else if (cmd == "ping-stop") {
            p.pinging = false;
            // Answers still on their way get two seconds.
            const auto limit = Clock::now() + std::chrono::seconds(2);
            while (!p.outstanding.empty() && Clock::now() < limit)
                p.pump(std::min(limit, Clock::now() + std::chrono::milliseconds(10)), false);
            std::vector<long long> v = p.roundTrips;
            std::string file;
            if (line >> file) {
                if (std::FILE* f = std::fopen(file.c_str(), "w")) {
                    for (long long us : v)
                        std::fprintf(f, "%lld\n", us);
                    std::fclose(f);
                }
            }
            std::sort(v.begin(), v.end());
            auto rank = [&](double q) {
                return v.empty() ? -1LL
                                 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
            };
            answer += " " + std::to_string(p.pingsSent) + " " + std::to_string(v.size()) + " " +
                      std::to_string(rank(0.50)) + " " + std::to_string(rank(0.99)) + " " +
                      std::to_string(v.empty() ? -1 : v.back()) + " " +
                      std::to_string(p.damageCount);
        } else if (cmd == "key" || cmd == "press") {
            std::string keys;
            line >> keys;
            std::vector<uint8_t> codes;
            std::stringstream parts(keys);
            for (std::string part; std::getline(parts, part, '+');) {
                const uint8_t code = p.keycode(keysymOf(part));
                if (code == 0) {
                    std::fprintf(stderr, "winprobe: no key for '%s'\n", part.c_str());
                    return 1;
                }
                codes.push_back(code);
            }
            for (uint8_t code : codes)
                p.fake(XCB_KEY_PRESS, code);
            for (auto k = codes.rbegin(); k != codes.rend(); ++k)
                p.fake(XCB_KEY_RELEASE, *k);
            p.drain();
            p.resetDamage();
            const Clock::time_point t0 = Clock::now();
            xcb_flush(p.c);
            if (cmd == "key")
                answer += " " + p.settle(t0);
        } else if (cmd == "drag") {
            std::vector<std::pair<int, int>> points;
            for (int x = 0, y = 0; line >> x >> y;)
                points.emplace_back(x, y);
            if (points.size() < 2) {
                std::fprintf(stderr, "winprobe: a drag needs two points\n");
                return 2;
            }
            auto step = [&](uint8_t type, uint8_t detail, int x, int y) {
                p.fake(type, detail, p.winX + x, p.winY + y);
                xcb_flush(p.c);
                p.resetDamage();
                p.settle(Clock::now());
            };
            step(XCB_MOTION_NOTIFY, 0, points[0].first, points[0].second);
            step(XCB_BUTTON_PRESS, 1, points[0].first, points[0].second);
            for (size_t i = 1; i < points.size(); ++i) {
                const auto [x1, y1] = points[i - 1];
                const auto [x2, y2] = points[i];
                for (int s = 1; s <= 8; ++s)
                    step(XCB_MOTION_NOTIFY, 0, x1 + (x2 - x1) * s / 8, y1 + (y2 - y1) * s / 8);
            }
            p.fake(XCB_BUTTON_RELEASE, 1);
            p.drain();
            p.resetDamage();
            const Clock::time_point t0 = Clock::now();
            xcb_flush(p.c);
            answer += " " + p.settle(t0);
        } else if (cmd == "snap") {
            std::string file;
            line >> file;
            auto* img = xcb_get_image_reply(p.c,
                                            xcb_get_image(p.c, XCB_IMAGE_FORMAT_Z_PIXMAP, p.win, 0,
                                                          0, static_cast<uint16_t>(p.winW),
                                                          static_cast<uint16_t>(p.winH), ~0u),
                                            nullptr);
            if (!img || xcb_get_image_data_length(img) < p.winW * p.winH * 4) {
                std::fprintf(stderr, "winprobe: no picture of the window\n");
                return 1;
            }
            const uint8_t* px = xcb_get_image_data(img);
            std::FILE* f = std::fopen(file.c_str(), "wb");
            if (!f)
                return 1;
            std::fprintf(f, "P6\n%d %d\n255\n", p.winW, p.winH);
            for (int i = 0; i < p.winW * p.winH; ++i) {
                const uint8_t rgb[3] = {px[i * 4 + 2], px[i * 4 + 1], px[i * 4]};
                std::fwrite(rgb, 1, 3, f);
            }
            std::fclose(f);
            std::free(img);
            answer += " " + std::to_string(p.winW) + " " + std::to_string(p.winH);
        } else {
            std::fprintf(stderr, "winprobe: unknown command '%s'\n", cmd.c_str());
            return 2;
        }
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
}
