// The freeglut window: the frame as a texture on one quad, keys into the
// key buffer.
//
// The window thread runs its own loop around glutMainLoopEvent and sleeps in
// one poll on freeglut's X connection, the Pause/Break watch's connection and
// the frame wake-up, which the housekeeping thread's publish makes readable.
// A rendered frame is thus uploaded and drawn as soon as it is published,
// and an idle screen costs the window thread nothing at all.
//
// The texture is 1024x512, the next powers of two, with the frame in its
// top-left corner; nearest sampling keeps every pixel of the frame exact at
// the window's own size of 640x400.
#include "platform/desktop/glut_window.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/desktop/break_watch.h"
#include "platform/desktop/desktop_state.h"
#include "platform/desktop/frame_wake_up.h"
#include "platform/desktop/key_translation.h"
#include "platform/desktop/start_up_failure.h"
#include "platform/edges/edges.h"
#include "platform/render/frame.h"
#include "platform/step_control/step_control.h"

namespace platform::desktop {
namespace {

constexpr int display_failure_exit_code = 1;
// Only without a frame wake-up: how often the loop then looks for a frame.
constexpr int frame_poll_fallback_ms = 16;
constexpr int texture_width = 1024;
constexpr int texture_height = 512;
constexpr float frame_u =
    static_cast<float>(render::frame_width) / texture_width;
constexpr float frame_v =
    static_cast<float>(render::frame_height) / texture_height;

GLuint frame_texture = 0;
// Set by the close callback: freeglut destroys the window right after it,
// and nothing may touch its GL context from then on.
bool window_closed = false;
// freeglut's own connection, whose descriptor the loop waits on.
Display* window_display = nullptr;

int handle_lost_display(Display*) {
    std::fprintf(stderr, "song_editor: lost the connection to the X display\n");
    _exit(display_failure_exit_code);
}

// freeglut ends the process with exit() after a fatal error, which would run
// static destructors under the other threads; end it here instead. Its
// fatal errors at start-up ("failed to open display", no GL context) are
// mostly a descriptor limit in disguise, so the cause is named when known.
void handle_window_library_error(const char* format, va_list arguments) {
    const int saved_errno = errno;
    char message[256];
    std::vsnprintf(message, sizeof message, format, arguments);
    char what[300];
    std::snprintf(what, sizeof what, "freeglut: %s", message);
    end_start_up(what, saved_errno);
}

Modifiers current_modifiers() {
    const int state = glutGetModifiers();
    return {(state & GLUT_ACTIVE_SHIFT) != 0, (state & GLUT_ACTIVE_CTRL) != 0,
            (state & GLUT_ACTIVE_ALT) != 0};
}

// A Pause pressed just before this key reached the watch's connection first
// or at the same time: taking it first keeps the two in the order typed.
void on_keyboard(unsigned char character, int, int) {
    poll_break_watch();
    apply_key_stroke(translate_character(character, current_modifiers()));
}

void on_special(int glut_key, int, int) {
    poll_break_watch();
    apply_key_stroke(translate_special(glut_key, current_modifiers()));
}

void on_close() {
    window_closed = true;
    request_end();
}

void on_reshape(int width, int height) { glViewport(0, 0, width, height); }

void on_display() {
    if (window_closed) return;
    glClear(GL_COLOR_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, frame_texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, 1.0f);
    glTexCoord2f(frame_u, 0.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(frame_u, frame_v);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(0.0f, frame_v);
    glVertex2f(-1.0f, -1.0f);
    glEnd();
    glutSwapBuffers();
}

void upload_frame(const render::Frame& frame) {
    glBindTexture(GL_TEXTURE_2D, frame_texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, render::frame_width,
                    render::frame_height, GL_BGRA, GL_UNSIGNED_BYTE,
                    frame.pixels.data());
}

// Never destroyed: the housekeeping thread may publish until the process
// ends, whichever way it ends.
FrameWakeUp& frame_wake_up() {
    static FrameWakeUp* const wake_up = new FrameWakeUp;
    return *wake_up;
}

// Cleared before the look, so a frame published after the look leaves the
// wake-up readable for the next wait.
void show_latest_frame() {
    frame_wake_up().clear();
    if (const render::Frame* frame = render::frame_exchange().take_latest()) {
        upload_frame(*frame);
        glutPostRedisplay();
    }
}

// Sleeps until one of the loop's three sources has something. Xlib may hold
// events that it read off the socket while it waited for a reply, which no
// poll would see, so a queue that is not empty returns at once; XPending
// also sends what is still buffered, the last swap included.
void wait_for_work() {
    if (XPending(window_display) > 0) return;
    pollfd sources[] = {{ConnectionNumber(window_display), POLLIN, 0},
                        {break_watch_descriptor(), POLLIN, 0},
                        {frame_wake_up().descriptor(), POLLIN, 0}};
    const int timeout_ms = frame_wake_up().ok() ? -1 : frame_poll_fallback_ms;
    // An interrupted poll only costs one more turn of the loop.
    poll(sources, std::size(sources), timeout_ms);
}

void create_frame_texture() {
    // Black until the first frame comes, as the text screen starts blank.
    const std::vector<std::uint32_t> black(texture_width * texture_height,
                                           render::palette_colour(0));
    glGenTextures(1, &frame_texture);
    glBindTexture(GL_TEXTURE_2D, frame_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture_width, texture_height, 0,
                 GL_BGRA, GL_UNSIGNED_BYTE, black.data());
    glEnable(GL_TEXTURE_2D);
    // The quad covers every sample of every pixel; multisampling would only
    // cost time.
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void install_callbacks() {
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    glutCloseFunc(on_close);
    glutDisplayFunc(on_display);
    glutReshapeFunc(on_reshape);
    glutKeyboardFunc(on_keyboard);
    glutSpecialFunc(on_special);
}

}  // namespace

void check_display() {
    XSetIOErrorHandler(handle_lost_display);
    // The connection stays open for the Pause/Break watch: an X server may
    // refuse a connection made right after another one closed.
    errno = 0;
    if (!connect_break_watch()) {
        const int saved_errno = errno;
        const char* name = std::getenv("DISPLAY");
        char what[256];
        std::snprintf(what, sizeof what, "cannot open X display \"%s\"",
                      name != nullptr ? name : "");
        end_start_up(what, saved_errno);
    }
}

void init_window_library(int& argc, char** argv) {
    glutInitErrorFunc(handle_window_library_error);
    glutInit(&argc, argv);
}

void open_window() {
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH |
                        GLUT_MULTISAMPLE);
    errno = 0;
    if (glutGet(GLUT_DISPLAY_MODE_POSSIBLE) == 0) {
        // GL loads its driver for the check; a driver that found no
        // descriptor to be loaded through does not mean the mode is missing.
        const int saved_errno = errno;
        end_start_up(out_of_descriptors(saved_errno)
                         ? "cannot check the window's OpenGL mode"
                         : "the display offers no double-buffered "
                           "multisampled mode with depth",
                     saved_errno);
    }
    glutInitWindowSize(render::frame_width, render::frame_height);
    // Without a window manager freeglut would put the window at -1,-1, one
    // pixel row and column off the screen.
    glutInitWindowPosition(0, 0);
    glutCreateWindow("Untitled");
    // The window must exist on the server before the watch, on its own
    // connection, selects input on it; and the sooner it does, the fewer
    // early presses of Pause it can miss.
    XSync(glXGetCurrentDisplay(), False);
    const auto window = static_cast<std::uint64_t>(glXGetCurrentDrawable());
    desktop_state().main_window.store(window, std::memory_order_release);
    watch_window(window);
    const GLenum glew_result = glewInit();
    if (glew_result != GLEW_OK) {
        // The renderer needs nothing beyond OpenGL 1.2, which the library
        // exports itself; go on without the extension entry points.
        std::fprintf(stderr, "song_editor: glewInit: %s\n",
                     reinterpret_cast<const char*>(
                         glewGetErrorString(glew_result)));
    }
    create_frame_texture();
    install_callbacks();
}

void run_window_loop() {
    window_display = glXGetCurrentDisplay();
    // Frames published before this are found by the first look.
    render::frame_exchange().set_listener(&frame_wake_up());
    // freeglut destroys the window inside the glutMainLoopEvent that runs
    // its close, and is not called again after that.
    while (!window_closed) {
        poll_break_watch();
        show_latest_frame();
        glutMainLoopEvent();
        if (!window_closed) wait_for_work();
    }
    // The window's destruction still sits in Xlib's buffer, and the window
    // must go at once, even while a dialog holds the end back. The close set
    // the end request; the housekeeping thread ends the process as soon as
    // the logic has stopped.
    XFlush(window_display);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace platform::desktop
