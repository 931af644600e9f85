// A compositor stand-in that speaks just enough Wayland for lumencrop's own
// capture: outputs with their logical layout (xdg-output), the toplevel
// list, and the image capture protocols, answering each session and frame
// as its command line says. Each frame is filled with a pattern the tests
// compute too: the buffer's pixel (column, row) of output or window k is red
// column % 256, green row % 256, blue 16 * k + column / 256.
//
// capture_compositor SOCKET [--no-capture] [--format HEX|none]
//   [--session constraints|stop] [--frame ready|fail:N|silent]
//   [--output NAME,X,Y,LW,LH,BW,BH,TRANSFORM]... [--toplevel ID,BW,BH]...
// It prints "ready" once SOCKET (in XDG_RUNTIME_DIR) takes clients, and
// serves until it is ended.
#include <wayland-server.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ext-foreign-toplevel-list-v1-server-protocol.h"
#include "ext-image-capture-source-v1-server-protocol.h"
#include "ext-image-copy-capture-v1-server-protocol.h"
#include "xdg-output-unstable-v1-server-protocol.h"

namespace {

// One of these describes either an output or a window, so the source, session and frame code below
// can treat both alike. Its address is the user data of output, handle, source and session
// resources, so an entry must not move or be freed once clients can bind. The entries live in the
// global settings and are complete before the first global is created.
struct Surface {
  unsigned index = 0;  // k in the pattern
  std::string name;    // an output's name or a window's identifier
  int x = 0, y = 0, logical_width = 0, logical_height = 0;
  unsigned width = 0, height = 0;  // the buffer's
  unsigned transform = 0;
};

// Filled by main before the display runs and only read afterwards, so the request handlers need no
// locking or copies.
struct Settings {
  bool capture = true;
  // An empty list means a session names no shm format at all; main produces that from "none".
  std::vector<std::uint32_t> formats{WL_SHM_FORMAT_XRGB8888};
  bool stop_session = false;
  // Compared as text on each capture. Anything other than "silent" or a "fail:" prefix is answered
  // as a successful frame.
  std::string frame = "ready";
  // A deque keeps the addresses of its elements when more are appended at the end, which suits
  // entries that are handed out by pointer.
  std::deque<Surface> outputs;
  std::deque<Surface> toplevels;
};

Settings settings;

// Shared by the destroy, release and stop requests. Destroying the resource also runs the
// destructor it was registered with, which for a frame is free_frame.
void destroy_resource(wl_client* /*client*/, wl_resource* resource) {
  wl_resource_destroy(resource);
}

// --- frames ----------------------------------------------------------------

struct FrameState {
  // Borrowed from settings, whereas the state itself belongs to the frame resource.
  const Surface* surface;
  // Null until the client attaches a buffer. The attach request has to come before capture, as
  // capture hands this pointer to fill.
  wl_resource* buffer = nullptr;
};

// Size, stride and format are taken from the client's buffer, not from the surface, so the loops
// stay within what the client allocated. Example: column 300, row 5 of index 1 gives red 300 % 256
// = 44, green 5 and blue 16 + 1 = 17; in XRGB the bytes in memory are 17, 5, 44, 255.
void fill(const Surface& surface, wl_resource* buffer_resource) {
  wl_shm_buffer* buffer = wl_shm_buffer_get(buffer_resource);
  // The lookup gives null for a buffer that is not shared memory; such a buffer is left untouched.
  if (buffer == nullptr) return;
  // The memory belongs to a pool the client can shrink. Between begin and end, libwayland catches
  // the resulting bus error and turns it into a protocol error for that client instead of letting
  // this process die, so every pixel access must stay inside the pair.
  wl_shm_buffer_begin_access(buffer);
  auto* data = static_cast<unsigned char*>(wl_shm_buffer_get_data(buffer));
  const int stride = wl_shm_buffer_get_stride(buffer);
  const int width = wl_shm_buffer_get_width(buffer);
  const int height = wl_shm_buffer_get_height(buffer);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      // The stride is in bytes and may exceed width * 4, so rows are found by stride and only
      // columns by the four bytes of a pixel.
      unsigned char* pixel = data + row * stride + column * 4;
      // Blue carries both the surface and the high part of the column. Below column 4096 the
      // column part is at most 15, so neighbouring indexes do not overlap; the cast further down
      // keeps only the low byte of the sum.
      const unsigned red = column % 256, green = row % 256,
                     blue = 16 * surface.index + column / 256;
      // Both 8-bit layouts this stand-in offers: XRGB (blue the low byte)
      // and XBGR (red the low byte).
      const bool bgr = wl_shm_buffer_get_format(buffer) == WL_SHM_FORMAT_XBGR8888;
      pixel[0] = static_cast<unsigned char>(bgr ? red : blue);
      pixel[1] = static_cast<unsigned char>(green);
      pixel[2] = static_cast<unsigned char>(bgr ? blue : red);
      pixel[3] = 0xFF;
    }
  }
  wl_shm_buffer_end_access(buffer);
}

void frame_attach(wl_client* /*client*/, wl_resource* resource, wl_resource* buffer) {
  static_cast<FrameState*>(wl_resource_get_user_data(resource))->buffer = buffer;
}
// Damage can be ignored because each successful capture writes the whole buffer.
void frame_damage(wl_client* /*client*/, wl_resource* /*resource*/, std::int32_t /*x*/,
                  std::int32_t /*y*/, std::int32_t /*width*/, std::int32_t /*height*/) {}
// Ends in one of three ways: no event at all, so the client is left waiting; failed with the given
// reason; or a filled buffer followed by transform and ready.
void frame_capture(wl_client* /*client*/, wl_resource* resource) {
  auto& state = *static_cast<FrameState*>(wl_resource_get_user_data(resource));
  if (settings.frame == "silent") return;
  if (settings.frame.rfind("fail:", 0) == 0) {
    // The number after the five characters of "fail:" goes out as the protocol's reason code, so
    // "fail:2" sends reason 2.
    ext_image_copy_capture_frame_v1_send_failed(
        resource, static_cast<std::uint32_t>(std::stoul(settings.frame.substr(5))));
    return;
  }
  // The pixels must be in place before ready is sent, since ready tells the client that it may
  // read the buffer. The transform belongs to the same frame and therefore also precedes ready.
  fill(*state.surface, state.buffer);
  ext_image_copy_capture_frame_v1_send_transform(resource, state.surface->transform);
  ext_image_copy_capture_frame_v1_send_ready(resource);
}

const struct ext_image_copy_capture_frame_v1_interface FRAME {
  .destroy = destroy_resource, .attach_buffer = frame_attach, .damage_buffer = frame_damage,
  .capture = frame_capture
};

// Registered as the resource's destructor, so it runs both on an explicit destroy and when a
// client disconnects with frames still open.
void free_frame(wl_resource* resource) {
  delete static_cast<FrameState*>(wl_resource_get_user_data(resource));
}

// --- sessions --------------------------------------------------------------

void session_create_frame(wl_client* client, wl_resource* resource, std::uint32_t id) {
  // The session stores the surface itself, so a frame does not depend on the source object still
  // existing.
  auto* surface = static_cast<const Surface*>(wl_resource_get_user_data(resource));
  wl_resource* frame =
      wl_resource_create(client, &ext_image_copy_capture_frame_v1_interface, 1, id);
  // Each frame gets its own state with no buffer yet; ownership passes to the resource and ends in
  // free_frame.
  wl_resource_set_implementation(frame, &FRAME, new FrameState{surface}, free_frame);
}

const struct ext_image_copy_capture_session_v1_interface SESSION {
  .create_frame = session_create_frame, .destroy = destroy_resource
};

// Answers at once with either a stop or the full set of buffer constraints. The options are
// ignored, so asking for a painted cursor does not change the pixels.
void create_session(wl_client* client, wl_resource* /*resource*/, std::uint32_t id,
                    wl_resource* source, std::uint32_t /*options*/) {
  auto* surface = static_cast<const Surface*>(wl_resource_get_user_data(source));
  wl_resource* session =
      wl_resource_create(client, &ext_image_copy_capture_session_v1_interface, 1, id);
  // The const_cast is needed only because user data is a plain void pointer; session_create_frame
  // reads it back as const. There is no destructor, as settings owns the surface.
  wl_resource_set_implementation(session, &SESSION, const_cast<Surface*>(surface), nullptr);
  // A stopped session is sent no size or formats, so the client learns of the stop before it could
  // choose a buffer.
  if (settings.stop_session) {
    ext_image_copy_capture_session_v1_send_stopped(session);
    return;
  }
  ext_image_copy_capture_session_v1_send_buffer_size(session, surface->width, surface->height);
  for (const auto format : settings.formats) {
    ext_image_copy_capture_session_v1_send_shm_format(session, format);
  }
  // Done closes the batch of constraints, so it has to follow the size and every format.
  ext_image_copy_capture_session_v1_send_done(session);
}

void create_cursor_session(wl_client* /*client*/, wl_resource* resource, std::uint32_t /*id*/,
                           wl_resource* /*source*/, wl_resource* /*pointer*/) {
  // A protocol error is fatal to the connection, so a client that asks for a cursor session fails
  // visibly instead of waiting. No object is made for the new id.
  wl_resource_post_error(resource, 0, "no cursor sessions here");
}

const struct ext_image_copy_capture_manager_v1_interface COPY_MANAGER {
  .create_session = create_session, .create_pointer_cursor_session = create_cursor_session,
  .destroy = destroy_resource
};

// --- sources ---------------------------------------------------------------

const struct ext_image_capture_source_v1_interface SOURCE { .destroy = destroy_resource };

// Outputs and windows both end up here with a Surface as user data, which is why create_session
// need not know which kind of source it was given.
wl_resource* new_source(wl_client* client, std::uint32_t id, void* surface) {
  wl_resource* source = wl_resource_create(client, &ext_image_capture_source_v1_interface, 1, id);
  wl_resource_set_implementation(source, &SOURCE, surface, nullptr);
  return source;
}

void output_source(wl_client* client, wl_resource* /*resource*/, std::uint32_t id,
                   wl_resource* output) {
  new_source(client, id, wl_resource_get_user_data(output));
}

const struct ext_output_image_capture_source_manager_v1_interface OUTPUT_SOURCES {
  .create_source = output_source, .destroy = destroy_resource
};

void toplevel_source(wl_client* client, wl_resource* /*resource*/, std::uint32_t id,
                     wl_resource* handle) {
  new_source(client, id, wl_resource_get_user_data(handle));
}

const struct ext_foreign_toplevel_image_capture_source_manager_v1_interface TOPLEVEL_SOURCES {
  .create_source = toplevel_source, .destroy = destroy_resource
};

// --- outputs and windows ---------------------------------------------------

const struct wl_output_interface OUTPUT { .release = destroy_resource };

// Runs for each client that binds an output and sends its state immediately. The mode carries the
// buffer's pixel size; position and size in the logical layout come from get_xdg_output. The
// version is capped at 3, the first with the release request that OUTPUT implements.
void bind_output(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  auto* surface = static_cast<Surface*>(data);
  wl_resource* output =
      wl_resource_create(client, &wl_output_interface, static_cast<int>(std::min(version, 3U)), id);
  wl_resource_set_implementation(output, &OUTPUT, surface, nullptr);
  wl_output_send_geometry(output, surface->x, surface->y, 0, 0, 0, "stand-in", "output",
                          static_cast<std::int32_t>(surface->transform));
  wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT, static_cast<std::int32_t>(surface->width),
                      static_cast<std::int32_t>(surface->height), 60000);
  // The done event exists only from version 2 of wl_output.
  if (version >= 2) wl_output_send_done(output);
}

const struct zxdg_output_v1_interface XDG_OUTPUT { .destroy = destroy_resource };

void get_xdg_output(wl_client* client, wl_resource* resource, std::uint32_t id,
                    wl_resource* output) {
  // The client names the output by its wl_output object, whose user data leads back to the
  // surface.
  auto* surface = static_cast<Surface*>(wl_resource_get_user_data(output));
  wl_resource* xdg =
      wl_resource_create(client, &zxdg_output_v1_interface, wl_resource_get_version(resource), id);
  wl_resource_set_implementation(xdg, &XDG_OUTPUT, surface, nullptr);
  zxdg_output_v1_send_logical_position(xdg, surface->x, surface->y);
  zxdg_output_v1_send_logical_size(xdg, surface->logical_width, surface->logical_height);
  zxdg_output_v1_send_name(xdg, surface->name.c_str());
  zxdg_output_v1_send_done(xdg);
}

const struct zxdg_output_manager_v1_interface XDG_MANAGER {
  .destroy = destroy_resource, .get_xdg_output = get_xdg_output
};

const struct ext_foreign_toplevel_handle_v1_interface HANDLE { .destroy = destroy_resource };
const struct ext_foreign_toplevel_list_v1_interface TOPLEVEL_LIST {
  .stop = destroy_resource, .destroy = destroy_resource
};

// Announces every configured window once, when the list is bound; nothing is added or closed
// later.
void bind_toplevel_list(wl_client* client, void* /*data*/, std::uint32_t /*version*/,
                        std::uint32_t id) {
  wl_resource* list = wl_resource_create(client, &ext_foreign_toplevel_list_v1_interface, 1, id);
  wl_resource_set_implementation(list, &TOPLEVEL_LIST, nullptr, nullptr);
  for (auto& toplevel : settings.toplevels) {
    // Id 0 makes libwayland pick an id from the server's range, because this object is created by
    // an event and not by a client request.
    wl_resource* handle =
        wl_resource_create(client, &ext_foreign_toplevel_handle_v1_interface, 1, 0);
    wl_resource_set_implementation(handle, &HANDLE, &toplevel, nullptr);
    // The toplevel event introduces the handle to the client, so it must precede events on the
    // handle. The identifier comes next, and done marks the description complete.
    ext_foreign_toplevel_list_v1_send_toplevel(list, handle);
    ext_foreign_toplevel_handle_v1_send_identifier(handle, toplevel.name.c_str());
    ext_foreign_toplevel_handle_v1_send_done(handle);
  }
}

// A global with no events of its own: its interface and its requests.
struct Manager {
  const wl_interface* interface;
  // Untyped so that one bind function serves different request tables. It must be the table that
  // belongs to the interface, since libwayland calls through it without checking.
  const void* implementation;
};

void bind_manager(wl_client* client, void* data, std::uint32_t /*version*/, std::uint32_t id) {
  const auto* manager = static_cast<const Manager*>(data);
  wl_resource* resource = wl_resource_create(client, manager->interface, 1, id);
  wl_resource_set_implementation(resource, manager->implementation, nullptr, nullptr);
}

// These are passed to wl_global_create by address and read at each bind, so they need to outlive
// the globals.
Manager copy_manager{&ext_image_copy_capture_manager_v1_interface, &COPY_MANAGER};
Manager output_sources{&ext_output_image_capture_source_manager_v1_interface, &OUTPUT_SOURCES};
Manager toplevel_sources{&ext_foreign_toplevel_image_capture_source_manager_v1_interface,
                         &TOPLEVEL_SOURCES};

// Keeps empty parts, so "A,,3" gives three and an empty text gives one. Callers rely on the count
// to reject a malformed value.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
    parts.push_back(text.substr(start, comma - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // An option with a value needs one more argument after it, while --no-capture may stand last;
  // the second half of the condition admits that case.
  for (int i = 2; i + 1 < argc || (i < argc && std::strcmp(argv[i], "--no-capture") == 0); ++i) {
    const std::string option = argv[i];
    if (option == "--no-capture") {
      settings.capture = false;
      continue;
    }
    const std::string value = argv[++i];
    if (option == "--format") {
      // The option replaces the default and any earlier --format, so the list holds at most one
      // entry.
      settings.formats.clear();
      if (value != "none") settings.formats.push_back(std::stoul(value, nullptr, 16));
    } else if (option == "--session") {
      settings.stop_session = value == "stop";
    } else if (option == "--frame") {
      settings.frame = value;
    } else if (option == "--output") {
      const auto p = split(value);
      if (p.size() != 8) return 2;
      // The index is the number of outputs so far, so they count from 0 in command line order.
      settings.outputs.push_back(
          {static_cast<unsigned>(settings.outputs.size()), p[0], std::stoi(p[1]), std::stoi(p[2]),
           std::stoi(p[3]), std::stoi(p[4]), static_cast<unsigned>(std::stoul(p[5])),
           static_cast<unsigned>(std::stoul(p[6])), static_cast<unsigned>(std::stoul(p[7]))});
    } else if (option == "--toplevel") {
      const auto p = split(value);
      if (p.size() != 3) return 2;
      // Windows count from 8, which keeps their blue apart from that of the first eight outputs:
      // the second window has index 9 and blue starting at 144. Position, logical size and
      // transform stay 0.
      settings.toplevels.push_back({static_cast<unsigned>(8 + settings.toplevels.size()), p[0], 0,
                                    0, 0, 0, static_cast<unsigned>(std::stoul(p[1])),
                                    static_cast<unsigned>(std::stoul(p[2])), 0});
    } else {
      return 2;
    }
  }

  wl_display* display = wl_display_create();
  if (display == nullptr || wl_display_add_socket(display, argv[1]) != 0) return 1;
  wl_display_init_shm(display);
  // wl_display_init_shm already offers formats 0 and 1 (ARGB8888 and XRGB8888). Another format has
  // to be added, or a client creating a buffer in it would get a protocol error.
  if (!settings.formats.empty() && settings.formats.front() > 1) {
    wl_display_add_shm_format(display, settings.formats.front());
  }
  // Taken by reference because the address of the stored element becomes the global's data; a copy
  // would dangle after the loop.
  for (auto& output : settings.outputs) {
    wl_global_create(display, &wl_output_interface, 3, &output, bind_output);
  }
  wl_global_create(display, &zxdg_output_manager_v1_interface, 3, nullptr,
                   [](wl_client* client, void* /*data*/, std::uint32_t version, std::uint32_t id) {
                     wl_resource* resource =
                         wl_resource_create(client, &zxdg_output_manager_v1_interface,
                                            static_cast<int>(std::min(version, 3U)), id);
                     wl_resource_set_implementation(resource, &XDG_MANAGER, nullptr, nullptr);
                   });
  // Without capture the outputs and their layout are still offered, but neither the capture
  // protocols nor the window list appear in the registry.
  if (settings.capture) {
    wl_global_create(display, &ext_image_copy_capture_manager_v1_interface, 1, &copy_manager,
                     bind_manager);
    wl_global_create(display, &ext_output_image_capture_source_manager_v1_interface, 1,
                     &output_sources, bind_manager);
    wl_global_create(display, &ext_foreign_toplevel_image_capture_source_manager_v1_interface, 1,
                     &toplevel_sources, bind_manager);
    wl_global_create(display, &ext_foreign_toplevel_list_v1_interface, 1, nullptr,
                     bind_toplevel_list);
  }
  // Printed only after the socket and all globals exist, so a test that waits for it finds
  // everything advertised. The flush matters because output to a pipe is buffered and
  // wl_display_run then blocks.
  std::puts("ready");
  std::fflush(stdout);
  wl_display_run(display);
  wl_display_destroy(display);
  return 0;
}
