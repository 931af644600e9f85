// The Wayland client: the registry, the outputs' logical layout (xdg-output),
// the toplevel list, one capture session and its frame into a memfd buffer,
// all under the shot's time limit.
#include "wayland_capture/wayland_capture.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <wayland-client.h>

#include "ext-foreign-toplevel-list-v1-client-protocol.h"
#include "ext-image-capture-source-v1-client-protocol.h"
#include "ext-image-copy-capture-v1-client-protocol.h"
#include "process/deadline.h"
#include "wayland_capture/frame_image.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace lumencrop {

namespace {

using Outcome = std::variant<WaylandPicture, UseGrim>;

// Owns a protocol object: destroyed with its own request when dropped.
template <class T, void (*Destroy)(T*)>
struct Owned {
  // unique_ptr skips the deleter for a null pointer, so an Owned that was never filled is dropped
  // without any request. The deleter holds no state, which keeps an Owned the size of one pointer.
  struct Deleter {
    void operator()(T* object) const { Destroy(object); }
  };
  // Callers fill this with reset(), which also destroys whatever it held before; a singleton
  // global announced twice leaves the later binding in place.
  std::unique_ptr<T, Deleter> object;
  T* get() const { return object.get(); }
};

// Closes the connection, so proxies made on it have to be gone by then; Client's member order sees
// to that.
void destroy_display(wl_display* display) {
  wl_display_disconnect(display);
}
void destroy_registry(wl_registry* registry) {
  wl_registry_destroy(registry);
}
void destroy_shm(wl_shm* shm) {
  wl_shm_destroy(shm);
}
void destroy_pool(wl_shm_pool* pool) {
  wl_shm_pool_destroy(pool);
}
void destroy_buffer(wl_buffer* buffer) {
  wl_buffer_destroy(buffer);
}
void release_output(wl_output* output) {
  // The release request exists from version 3 on, and sending it to an older object is a protocol
  // error. on_global binds at most version 3, so an output offered at version 2 takes the other
  // branch, which frees the proxy on our side alone.
  if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
    wl_output_release(output);
  } else {
    wl_output_destroy(output);
  }
}
void destroy_xdg_manager(zxdg_output_manager_v1* manager) {
  zxdg_output_manager_v1_destroy(manager);
}
void destroy_xdg_output(zxdg_output_v1* output) {
  zxdg_output_v1_destroy(output);
}
void destroy_copy_manager(ext_image_copy_capture_manager_v1* manager) {
  ext_image_copy_capture_manager_v1_destroy(manager);
}
void destroy_output_sources(ext_output_image_capture_source_manager_v1* manager) {
  ext_output_image_capture_source_manager_v1_destroy(manager);
}
void destroy_toplevel_sources(ext_foreign_toplevel_image_capture_source_manager_v1* manager) {
  ext_foreign_toplevel_image_capture_source_manager_v1_destroy(manager);
}
void destroy_toplevel_list(ext_foreign_toplevel_list_v1* list) {
  ext_foreign_toplevel_list_v1_destroy(list);
}
void destroy_toplevel(ext_foreign_toplevel_handle_v1* handle) {
  ext_foreign_toplevel_handle_v1_destroy(handle);
}
void destroy_source(ext_image_capture_source_v1* source) {
  ext_image_capture_source_v1_destroy(source);
}
void destroy_session(ext_image_copy_capture_session_v1* session) {
  ext_image_copy_capture_session_v1_destroy(session);
}
void destroy_frame(ext_image_copy_capture_frame_v1* frame) {
  ext_image_copy_capture_frame_v1_destroy(frame);
}

// One output: its name and where it lies in the layout.
struct Output {
  // Declared before xdg, so the xdg-output, which was made from it, is destroyed first.
  Owned<wl_output, release_output> output;
  Owned<zxdg_output_v1, destroy_xdg_output> xdg{};
  // Stays empty until the name event arrives, and for good if none does; output_name() covers that
  // case in messages.
  std::string name;
  // In layout coordinates, the same ones the requested rectangle uses, not in physical pixels.
  Geometry logical{};
  // Set with the size event. An output without it has no known place, so outputs_under() passes it
  // over.
  bool has_logical = false;
};

// One window of the compositor's list; its identifier is what a requested window is matched
// against.
struct Toplevel {
  Owned<ext_foreign_toplevel_handle_v1, destroy_toplevel> handle;
  std::string identifier;
};

// Everything the registry offers that a capture needs. Destroyed in the
// reverse order of its members, the display last.
struct Client {
  // First member, hence destroyed last: the proxies below need a live connection for their destroy
  // requests.
  Owned<wl_display, destroy_display> display;
  Owned<wl_registry, destroy_registry> registry{};
  Owned<wl_shm, destroy_shm> shm{};
  Owned<zxdg_output_manager_v1, destroy_xdg_manager> xdg_outputs{};
  Owned<ext_image_copy_capture_manager_v1, destroy_copy_manager> copy{};
  Owned<ext_output_image_capture_source_manager_v1, destroy_output_sources> output_sources{};
  Owned<ext_foreign_toplevel_image_capture_source_manager_v1, destroy_toplevel_sources>
      toplevel_sources{};
  Owned<ext_foreign_toplevel_list_v1, destroy_toplevel_list> toplevel_list{};
  // Held by pointer because the xdg-output listener keeps the address of its Output: the vector
  // may move its elements as it grows, the Output itself stays put.
  std::vector<std::unique_ptr<Output>> outputs{};
  // By pointer for the same reason: each handle's listener data is its Toplevel.
  std::vector<std::unique_ptr<Toplevel>> toplevels{};
  bool toplevels_listed = false;
};

// Binds at the lower of the two versions: offered 4 and wanted 3 gives 3, offered 2 gives 2.
// Asking for more than was offered is a protocol error, and asking for more than is wanted could
// bring events the listener tables have no entry for.
template <class T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
        std::uint32_t offered, std::uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

// Runs once for each global announced, during the registry's round trip. Interfaces not named here
// are ignored, and a member whose global is never announced stays null, which
// capture_with_wayland() tests before using it.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
  auto& client = *static_cast<Client*>(data);
  // A string_view makes the comparisons below go by content; comparing the two char pointers would
  // go by address.
  const std::string_view which = interface;
  if (which == wl_shm_interface.name) {
    client.shm.object.reset(bind<wl_shm>(registry, name, &wl_shm_interface, version, 1));
  } else if (which == wl_output_interface.name) {
    auto output = std::make_unique<Output>();
    // Version 3 is enough for the release request that release_output() sends.
    output->output.object.reset(bind<wl_output>(registry, name, &wl_output_interface, version, 3));
    client.outputs.push_back(std::move(output));
  } else if (which == zxdg_output_manager_v1_interface.name && version >= 2) {
    // Output names came with version 2 of this interface. An older manager is left unbound, and a
    // rectangle then goes to grim.
    client.xdg_outputs.object.reset(bind<zxdg_output_manager_v1>(
        registry, name, &zxdg_output_manager_v1_interface, version, 3));
  } else if (which == ext_image_copy_capture_manager_v1_interface.name) {
    client.copy.object.reset(bind<ext_image_copy_capture_manager_v1>(
        registry, name, &ext_image_copy_capture_manager_v1_interface, version, 1));
  } else if (which == ext_output_image_capture_source_manager_v1_interface.name) {
    client.output_sources.object.reset(bind<ext_output_image_capture_source_manager_v1>(
        registry, name, &ext_output_image_capture_source_manager_v1_interface, version, 1));
  } else if (which == ext_foreign_toplevel_image_capture_source_manager_v1_interface.name) {
    client.toplevel_sources.object.reset(bind<ext_foreign_toplevel_image_capture_source_manager_v1>(
        registry, name, &ext_foreign_toplevel_image_capture_source_manager_v1_interface, version,
        1));
  } else if (which == ext_foreign_toplevel_list_v1_interface.name) {
    client.toplevel_list.object.reset(bind<ext_foreign_toplevel_list_v1>(
        registry, name, &ext_foreign_toplevel_list_v1_interface, version, 1));
  }
}

// Does nothing, but must exist: libwayland aborts when an event arrives whose listener entry is
// null. The other empty handlers here stand for the same reason.
void on_global_remove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

// libwayland keeps the pointer to a listener table instead of copying it, so the tables need
// static storage.
constexpr wl_registry_listener REGISTRY{.global = on_global, .global_remove = on_global_remove};

void on_logical_position(void* data, zxdg_output_v1* /*xdg*/, std::int32_t x, std::int32_t y) {
  auto& output = *static_cast<Output*>(data);
  output.logical.x = x;
  output.logical.y = y;
}
// Sets has_logical here and not with the position, since frame_scale() divides by this width and
// cannot work from a position alone.
void on_logical_size(void* data, zxdg_output_v1* /*xdg*/, std::int32_t width, std::int32_t height) {
  auto& output = *static_cast<Output*>(data);
  output.logical.width = width;
  output.logical.height = height;
  output.has_logical = true;
}
// Nothing waits for this event: the round trip after the xdg-outputs are requested already brings
// in their position, size and name.
void on_xdg_done(void* /*data*/, zxdg_output_v1* /*xdg*/) {}
void on_xdg_name(void* data, zxdg_output_v1* /*xdg*/, const char* name) {
  // Assigning to the string copies the text, which is the event's own and does not outlive this
  // call.
  static_cast<Output*>(data)->name = name;
}
void on_xdg_description(void* /*data*/, zxdg_output_v1* /*xdg*/, const char* /*text*/) {}

constexpr zxdg_output_v1_listener XDG_OUTPUT{.logical_position = on_logical_position,
                                             .logical_size = on_logical_size,
                                             .done = on_xdg_done,
                                             .name = on_xdg_name,
                                             .description = on_xdg_description};

void on_toplevel_closed(void* /*data*/, ext_foreign_toplevel_handle_v1* /*handle*/) {}
void on_toplevel_done(void* /*data*/, ext_foreign_toplevel_handle_v1* /*handle*/) {}
void on_toplevel_title(void* /*data*/, ext_foreign_toplevel_handle_v1* /*handle*/,
                       const char* /*title*/) {}
void on_toplevel_app_id(void* /*data*/, ext_foreign_toplevel_handle_v1* /*handle*/,
                        const char* /*app_id*/) {}
void on_toplevel_identifier(void* data, ext_foreign_toplevel_handle_v1* /*handle*/,
                            const char* identifier) {
  static_cast<Toplevel*>(data)->identifier = identifier;
}

constexpr ext_foreign_toplevel_handle_v1_listener TOPLEVEL{.closed = on_toplevel_closed,
                                                           .done = on_toplevel_done,
                                                           .title = on_toplevel_title,
                                                           .app_id = on_toplevel_app_id,
                                                           .identifier = on_toplevel_identifier};

// The compositor creates the handle with this event, and it is ours to destroy from here on. The
// listener has to be added inside this call, because events dispatched to a proxy without a
// listener are dropped, the identifier among them.
void on_toplevel(void* data, ext_foreign_toplevel_list_v1* /*list*/,
                 ext_foreign_toplevel_handle_v1* handle) {
  auto& client = *static_cast<Client*>(data);
  auto toplevel = std::make_unique<Toplevel>();
  toplevel->handle.object.reset(handle);
  // The address given here stays good after the move below: moving a unique_ptr does not move what
  // it points to.
  ext_foreign_toplevel_handle_v1_add_listener(handle, &TOPLEVEL, toplevel.get());
  client.toplevels.push_back(std::move(toplevel));
}
void on_toplevels_finished(void* /*data*/, ext_foreign_toplevel_list_v1* /*list*/) {}

constexpr ext_foreign_toplevel_list_v1_listener TOPLEVEL_LIST{.toplevel = on_toplevel,
                                                              .finished = on_toplevels_finished};

// Session events write into the SessionAnswers that copy_source() keeps on its stack. If the size
// is sent again, the later one replaces the earlier.
void on_buffer_size(void* data, ext_image_copy_capture_session_v1* /*session*/, std::uint32_t width,
                    std::uint32_t height) {
  auto& answers = *static_cast<SessionAnswers*>(data);
  answers.width = width;
  answers.height = height;
}
// One event a format, kept in order of arrival for choose_buffer().
void on_shm_format(void* data, ext_image_copy_capture_session_v1* /*session*/,
                   std::uint32_t format) {
  static_cast<SessionAnswers*>(data)->shm_formats.push_back(format);
}
// The dmabuf events are passed over because the buffer offered is always shared memory.
void on_dmabuf_device(void* /*data*/, ext_image_copy_capture_session_v1* /*session*/,
                      wl_array* /*device*/) {}
void on_dmabuf_format(void* /*data*/, ext_image_copy_capture_session_v1* /*session*/,
                      std::uint32_t /*format*/, wl_array* /*modifiers*/) {}
void on_session_done(void* data, ext_image_copy_capture_session_v1* /*session*/) {
  static_cast<SessionAnswers*>(data)->done = true;
}
// May come before "done" or while a frame is under way, so both waits in copy_source() look at
// this flag.
void on_session_stopped(void* data, ext_image_copy_capture_session_v1* /*session*/) {
  static_cast<SessionAnswers*>(data)->stopped = true;
}

constexpr ext_image_copy_capture_session_v1_listener SESSION{.buffer_size = on_buffer_size,
                                                             .shm_format = on_shm_format,
                                                             .dmabuf_device = on_dmabuf_device,
                                                             .dmabuf_format = on_dmabuf_format,
                                                             .done = on_session_done,
                                                             .stopped = on_session_stopped};

// Kept until the frame is converted; it travels in Frame with the pixels, which are stored as the
// compositor wrote them.
void on_frame_transform(void* data, ext_image_copy_capture_frame_v1* /*frame*/,
                        std::uint32_t transform) {
  static_cast<FrameAnswers*>(data)->transform = transform;
}
void on_frame_damage(void* /*data*/, ext_image_copy_capture_frame_v1* /*frame*/, std::int32_t /*x*/,
                     std::int32_t /*y*/, std::int32_t /*width*/, std::int32_t /*height*/) {}
void on_frame_presentation_time(void* /*data*/, ext_image_copy_capture_frame_v1* /*frame*/,
                                std::uint32_t /*sec_hi*/, std::uint32_t /*sec_lo*/,
                                std::uint32_t /*nsec*/) {}
void on_frame_ready(void* data, ext_image_copy_capture_frame_v1* /*frame*/) {
  static_cast<FrameAnswers*>(data)->ready = true;
}
// The reason's zero value is a reason too (unknown), so a failure is told by the optional holding
// something, not by its number.
void on_frame_failed(void* data, ext_image_copy_capture_frame_v1* /*frame*/, std::uint32_t reason) {
  static_cast<FrameAnswers*>(data)->failure = reason;
}

constexpr ext_image_copy_capture_frame_v1_listener FRAME{
    .transform = on_frame_transform,
    .damage = on_frame_damage,
    .presentation_time = on_frame_presentation_time,
    .ready = on_frame_ready,
    .failed = on_frame_failed};

// Dispatches the compositor's events until `finished` holds, within the
// deadline.
Status dispatch_until(wl_display* display, const Deadline& deadline,
                      const std::function<bool()>& finished, const std::string& waiting_for) {
  // Each turn prepares a read, flushes, polls, then either reads or cancels. A condition that
  // already holds returns at once, even past the deadline, because the time is looked at after a
  // poll that brought nothing.
  while (!finished()) {
    // Preparing a read fails while events are still queued. They are dispatched first, since
    // sleeping in ppoll with the answer already in the queue could last until the deadline.
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) break;
    }
    // Events already queued may have been the answer: no wait for more.
    if (finished()) {
      // A prepared read must be ended by reading or cancelling; one left open would block other
      // readers of this display.
      wl_display_cancel_read(display);
      break;
    }
    // EAGAIN means the socket would take no more for now. What is left stays in libwayland's
    // buffer and is flushed again on the next turn.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      return fail(Error::os(errno).context("the connection to the compositor broke"));
    }
    pollfd wait{.fd = wl_display_get_fd(display), .events = POLLIN, .revents = 0};
    const auto left = deadline.poll_timeout();
    // Without a time left to count, ppoll gets a null timeout and waits with no limit. The null
    // signal mask leaves the caller's mask as it is.
    const int ready = ppoll(&wait, 1, left ? &*left : nullptr, nullptr);
    if (ready < 0 && errno != EINTR) {
      // Saved first, since cancelling the read may overwrite errno.
      const int error = errno;
      wl_display_cancel_read(display);
      return fail(Error::os(error).context("waiting for the compositor"));
    }
    // Zero is a timeout, and a negative value here can only be EINTR. Neither brought anything to
    // read, so the deadline decides: passed, the wait fails; otherwise the loop starts over with
    // the timeout worked out anew.
    if (ready <= 0) {
      wl_display_cancel_read(display);
      if (deadline.passed()) {
        return fail(fmt::format("the compositor did not answer in time ({})", waiting_for));
      }
      continue;
    }
    // Reading ends the prepared read even when it fails, so no cancel follows. Dispatching then
    // runs the listeners, which set the flags `finished` looks at. A compositor that hangs up also
    // wakes the poll and shows up here as a failed read.
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
      // The display remembers its first fatal error. EPROTO stands in when it has none, so the
      // failure never carries the code for success.
      const int error = wl_display_get_error(display);
      return fail(
          Error::os(error != 0 ? error : EPROTO).context("the connection to the compositor broke"));
    }
  }
  return {};
}

// One round trip: the compositor has answered everything asked so far.
Status round_trip(wl_display* display, const Deadline& deadline, const std::string& waiting_for) {
  // Lives on this stack frame while the callback's listener points to it, which is why the
  // callback may not outlast this function.
  bool done = false;
  // Requests are handled in order, so the answer to this one comes after the events that earlier
  // requests caused.
  wl_callback* callback = wl_display_sync(display);
  static constexpr wl_callback_listener SYNC{
      .done = [](void* data, wl_callback* /*callback*/, std::uint32_t /*serial*/) {
        *static_cast<bool*>(data) = true;
      }};
  wl_callback_add_listener(callback, &SYNC, &done);
  auto status = dispatch_until(
      display, deadline, [&] { return done; }, waiting_for);
  // Reached on failure too: after a timeout, a late answer must not write to `done` once this
  // function has returned.
  wl_callback_destroy(callback);
  return status;
}

// A shared-memory buffer mapped here and offered to the compositor.
class ShmBuffer {
 public:
  ShmBuffer() = default;
  // The destructor unmaps and closes, so a copy would release the same mapping and descriptor
  // twice.
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;
  ~ShmBuffer() {
    // The protocol object goes before the memory behind it. The checks below let a create() that
    // failed halfway clean up just what it got.
    buffer_.object.reset();
    if (map_ != nullptr) munmap(map_, size_);
    if (fd_ >= 0) close(fd_);
  }

  // Meant to be called once on an empty object: a second call would overwrite the descriptor and
  // mapping without releasing them. On failure, what was acquired is left to the destructor.
  Status create(wl_shm* shm, const BufferChoice& choice) {
    // Widened before multiplying, so the product is not cut to 32 bits. A 1920x1080 buffer has a
    // stride of 7680 bytes and takes 7680 * 1080 = 8294400.
    size_ = std::size_t{choice.stride} * choice.height;
    // Close-on-exec: no child of ours holds the screen's pixels.
    fd_ = memfd_create("lumencrop-capture", MFD_CLOEXEC);
    if (fd_ < 0) return fail(Error::os(errno).context("creating the capture buffer"));
    // A new memfd has length zero, and touching a mapping past the end of its file raises SIGBUS.
    if (ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
      return fail(Error::os(errno).context("sizing the capture buffer"));
    }
    // Shared, because the compositor writes through its own mapping of the same file; a private
    // mapping is not sure to show those writes.
    void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    // Checked before map_ is set: MAP_FAILED is not null, and the destructor would try to unmap
    // it.
    if (map == MAP_FAILED) return fail(Error::os(errno).context("mapping the capture buffer"));
    map_ = map;
    // Dropped when this function returns. The protocol keeps a pool's memory alive for as long as
    // a buffer made from it exists.
    Owned<wl_shm_pool, destroy_pool> pool;
    pool.object.reset(wl_shm_create_pool(shm, fd_, static_cast<std::int32_t>(size_)));
    // One buffer fills the whole pool, hence the offset of 0.
    buffer_.object.reset(
        wl_shm_pool_create_buffer(pool.get(), 0, static_cast<std::int32_t>(choice.width),
                                  static_cast<std::int32_t>(choice.height),
                                  static_cast<std::int32_t>(choice.stride), choice.format));
    return {};
  }

  wl_buffer* buffer() const { return buffer_.get(); }
  // A view, good for as long as this object lives, and empty before create() has succeeded.
  std::span<const unsigned char> bytes() const {
    return {static_cast<const unsigned char*>(map_), size_};
  }

 private:
  Owned<wl_buffer, destroy_buffer> buffer_{};
  int fd_ = -1;
  void* map_ = nullptr;
  std::size_t size_ = 0;
};

// The outputs the rectangle lies on, in the order the compositor listed
// them.
std::vector<const Output*> outputs_under(const Client& client, const Geometry& rect) {
  // Pointers into the client's outputs, so they are good no longer than the client is.
  std::vector<const Output*> touched;
  for (const auto& output : client.outputs) {
    if (!output->has_logical) continue;
    const Geometry& area = output->logical;
    // Strict on both sides, so a shared edge is not an overlap. With outputs at x 0 to 1920 and
    // 1920 to 3840, a rectangle starting at x 1920 lies on the second alone: 1920 < 0 + 1920 is
    // false for the first.
    if (rect.x < area.x + area.width && area.x < rect.x + rect.width &&
        rect.y < area.y + area.height && area.y < rect.y + rect.height) {
      touched.push_back(output.get());
    }
  }
  return touched;
}

// Edges may coincide. In an area 1920 wide at x 0, a rectangle at x 1820 of width 100 ends at 1920
// and is held; one of width 101 is not, and the shot goes to composed().
bool holds(const Geometry& area, const Geometry& rect) {
  return rect.x >= area.x && rect.y >= area.y && rect.x + rect.width <= area.x + area.width &&
         rect.y + rect.height <= area.y + area.height;
}

// What the frame, still in the buffer, is made into: the picture, or why
// grim takes the shot.
using Conversion = std::function<Result<std::variant<RgbImage, UseGrim>>(const Frame&)>;

// The session and frame on `source`, into a buffer of ours, converted while
// the buffer is still mapped.
Result<std::variant<RgbImage, UseGrim>> copy_source(Client& client,
                                                    ext_image_capture_source_v1* raw_source,
                                                    const std::string& name, bool cursor,
                                                    const Deadline& deadline,
                                                    const Conversion& convert) {
  using Copied = std::variant<RgbImage, UseGrim>;
  // Takes the source over at once, so each return below releases it. It is declared before the
  // session, which is therefore destroyed first.
  Owned<ext_image_capture_source_v1, destroy_source> source;
  source.object.reset(raw_source);
  // The listener writes here, so it is declared ahead of the session and outlives it.
  SessionAnswers answers;
  Owned<ext_image_copy_capture_session_v1, destroy_session> session;
  session.object.reset(ext_image_copy_capture_manager_v1_create_session(
      client.copy.get(), source.get(),
      cursor ? EXT_IMAGE_COPY_CAPTURE_MANAGER_V1_OPTIONS_PAINT_CURSORS : 0));
  // Added before anything is dispatched, so the session's first events are not lost.
  ext_image_copy_capture_session_v1_add_listener(session.get(), &SESSION, &answers);
  // Waits for either flag: a session stopped before it is "done" would otherwise hold the shot
  // until the deadline.
  if (auto waited = dispatch_until(
          client.display.get(), deadline, [&] { return answers.done || answers.stopped; },
          "the capture session of " + name);
      !waited) {
    return fail(waited.error());
  }
  // Three ways on: the refusal becomes a failure, UseGrim is handed up as a result, and a
  // BufferChoice goes on to the frame.
  auto choice = choose_buffer(answers, name);
  if (!choice) return fail(choice.error());
  if (auto* grim = std::get_if<UseGrim>(&*choice)) return Copied{*grim};
  const auto& buffer_choice = std::get<BufferChoice>(*choice);

  // Declared before the frame, so the frame that has it attached is destroyed first and the memory
  // after it.
  ShmBuffer buffer;
  if (auto created = buffer.create(client.shm.get(), buffer_choice); !created) {
    return fail(created.error());
  }
  FrameAnswers frame_answers;
  Owned<ext_image_copy_capture_frame_v1, destroy_frame> frame;
  frame.object.reset(ext_image_copy_capture_session_v1_create_frame(session.get()));
  ext_image_copy_capture_frame_v1_add_listener(frame.get(), &FRAME, &frame_answers);
  // The buffer and its damage have to be set before the capture request, which is a protocol error
  // on a frame without a buffer.
  ext_image_copy_capture_frame_v1_attach_buffer(frame.get(), buffer.buffer());
  // Marks the buffer as wholly out of date whatever its size: it is new and holds nothing of an
  // earlier frame that could be kept.
  ext_image_copy_capture_frame_v1_damage_buffer(frame.get(), 0, 0, INT32_MAX, INT32_MAX);
  ext_image_copy_capture_frame_v1_capture(frame.get());
  if (auto waited = dispatch_until(
          client.display.get(), deadline,
          [&] {
            // A stopped session ends the wait as well, in case no event for the frame follows.
            return frame_answers.ready || frame_answers.failure.has_value() || answers.stopped;
          },
          "the frame of " + name);
      !waited) {
    return fail(waited.error());
  }
  // Fills in a reason when the session stopped and the frame itself said nothing. A frame that is
  // ready counts as ready even if the session stopped in the same batch of events.
  if (answers.stopped && !frame_answers.ready && !frame_answers.failure) {
    frame_answers.failure = EXT_IMAGE_COPY_CAPTURE_FRAME_V1_FAILURE_REASON_STOPPED;
  }
  if (auto outcome = frame_outcome(frame_answers, name); !outcome) return fail(outcome.error());
  // `bytes` is a view into the mapping, which ends with this function, so what convert returns
  // must own its pixels.
  return convert(Frame{.format = buffer_choice.format,
                       .width = buffer_choice.width,
                       .height = buffer_choice.height,
                       .stride = buffer_choice.stride,
                       .transform = frame_answers.transform,
                       .bytes = buffer.bytes()});
}

// The output's physical pixels a logical one, where its frame is its
// layout at one scale.
std::variant<double, UseGrim> frame_scale(const Frame& frame, const Output& output) {
  const PixelRect whole = upright_size(frame);
  // Taken from the widths and then tested on the heights. 3840x2160 pixels over a 1920x1080 layout
  // give 2, and 2 * 1080 is 2160.
  const double scale = static_cast<double>(whole.width) / static_cast<double>(output.logical.width);
  // Compared exactly. 2560x1440 pixels over 1707x960 give about 1.4997, which makes the height
  // about 1439.7 and not 1440, so grim takes the shot.
  if (static_cast<double>(whole.height) != scale * static_cast<double>(output.logical.height)) {
    return UseGrim{fmt::format("{}'s {}x{} pixels are not its {}x{} layout at one scale",
                               output.name, whole.width, whole.height, output.logical.width,
                               output.logical.height)};
  }
  return scale;
}

std::string output_name(const Output& output) {
  return output.name.empty() ? std::string("the output") : output.name;
}

// The rectangle cut from its output's frame, in that output's physical
// pixels.
Result<std::variant<RgbImage, UseGrim>> cut_rectangle(const Frame& frame, const Output& output,
                                                      const Geometry& rect, double* scale) {
  using Cut = std::variant<RgbImage, UseGrim>;
  auto known = frame_scale(frame, output);
  if (auto* grim = std::get_if<UseGrim>(&known)) return Cut{*grim};
  *scale = std::get<double>(known);
  // The layout position less the output's origin is the position on the output. For an output at
  // 1920,0 with scale 2, a 300x200 rectangle at 2020,50 starts at 100,50 there, which is 600x400
  // pixels at 200,100.
  const auto pixels = physical_rect(rect.x - output.logical.x, rect.y - output.logical.y,
                                    rect.width, rect.height, *scale);
  // Edges that miss the pixel grid are handed to grim, not rounded: at scale 1.5 an edge at 1
  // would fall on 1.5.
  if (!pixels) {
    return Cut{UseGrim{fmt::format("the edges of {} fall between {}'s pixels at scale {}",
                                   format_geometry(rect), output.name, *scale)}};
  }
  auto image = frame_image(frame, *pixels);
  if (!image) return fail(std::move(image.error()).context("converting the captured frame"));
  return Cut{std::move(*image)};
}

// The rectangle over several outputs (or past the edge of one), put
// together as grim puts it together: every output's part at their one
// scale where it lies in the layout, and black where no output is.
// Outputs of different scales would be resampled by grim: not ours.
Result<std::variant<WaylandPicture, UseGrim>> composed(Client& client, const Geometry& rect,
                                                       const std::vector<const Output*>& under,
                                                       bool cursor, const Deadline& deadline) {
  // One output's whole upright frame, not yet cut, with its scale.
  struct Part {
    const Output* output;
    RgbImage image;
    double scale;
  };
  std::vector<Part> parts;
  // One session after another, all under the same deadline, so the parts are taken at slightly
  // different moments. The first output that needs grim sends the whole rectangle there.
  for (const Output* output : under) {
    // The conversion below sets it through its reference, and copy_source() runs that before it
    // returns.
    double scale = 1;
    auto copied = copy_source(
        client,
        ext_output_image_capture_source_manager_v1_create_source(client.output_sources.get(),
                                                                 output->output.get()),
        output_name(*output), cursor, deadline,
        [&](const Frame& frame) -> Result<std::variant<RgbImage, UseGrim>> {
          auto known = frame_scale(frame, *output);
          if (auto* grim = std::get_if<UseGrim>(&known))
            return std::variant<RgbImage, UseGrim>{*grim};
          scale = std::get<double>(known);
          auto image = frame_image(frame, upright_size(frame));
          if (!image)
            return fail(std::move(image.error()).context("converting the captured frame"));
          return std::variant<RgbImage, UseGrim>{std::move(*image)};
        });
    if (!copied) return fail(copied.error());
    if (auto* grim = std::get_if<UseGrim>(&*copied)) return Outcome{*grim};
    parts.push_back({output, std::move(std::get<RgbImage>(*copied)), scale});
  }
  // Needs at least one part. The caller passes a list that is not empty, and each turn of the loop
  // above either returned or added a part.
  const double scale = parts.front().scale;
  for (const Part& part : parts) {
    if (part.scale != scale) {
      return Outcome{UseGrim{fmt::format("the rectangle {} lies on outputs of scales {} and {}",
                                         format_geometry(rect), scale, part.scale)}};
    }
  }
  // The size of the whole picture, with the rectangle's own corner as its origin.
  const auto size = physical_rect(0, 0, rect.width, rect.height, scale);
  if (!size) {
    return Outcome{UseGrim{fmt::format("the edges of {} fall between pixels at scale {}",
                                       format_geometry(rect), scale)}};
  }
  // Three bytes a pixel, all zero, which is the black left wherever no part is copied in.
  RgbImage picture{.width = size->width,
                   .height = size->height,
                   .pixels = std::string(std::size_t{size->width} * size->height * 3, '\0')};
  for (const Part& part : parts) {
    const Geometry& area = part.output->logical;
    // The overlap of rectangle and output, in layout coordinates. A 200x100 rectangle at 1820,0
    // over outputs at x 0 and 1920, each 1920 wide, has 100 columns on each: left is 1820 for the
    // first and 1920 for the second.
    const std::int64_t left = std::max(rect.x, area.x);
    const std::int64_t top = std::max(rect.y, area.y);
    const std::int64_t width = std::min(rect.x + rect.width, area.x + area.width) - left;
    const std::int64_t height = std::min(rect.y + rect.height, area.y + area.height) - top;
    // The same overlap seen twice: `from` in the output's image, `to` in the picture. In that
    // example at scale 1, the first part goes from x 1820 to x 0, the second from x 0 to x 100.
    const auto from = physical_rect(left - area.x, top - area.y, width, height, scale);
    const auto to = physical_rect(left - rect.x, top - rect.y, width, height, scale);
    // The empty results are tested before they are read. The bounds matter for the copy below: a
    // part too wide would run into the next row, and one too tall past the end of the pixels.
    if (!from || !to || from->x + from->width > part.image.width ||
        from->y + from->height > part.image.height || to->x + to->width > picture.width ||
        to->y + to->height > picture.height) {
      return Outcome{UseGrim{fmt::format("the edges of {} fall between {}'s pixels at scale {}",
                                         format_geometry(rect), output_name(*part.output), scale)}};
    }
    for (std::uint32_t row = 0; row < from->height; ++row) {
      // Rows are copied singly because image and picture differ in width. In the example, row 1 of
      // the first part starts at (1920 + 1820) * 3 = 11220 in the image and at 200 * 3 = 600 in
      // the picture.
      const std::size_t source = (std::size_t{from->y + row} * part.image.width + from->x) * 3;
      const std::size_t target = (std::size_t{to->y + row} * picture.width + to->x) * 3;
      // Replaces as many bytes as it inserts, so the string keeps its length and later offsets
      // hold. Where outputs overlap, the one listed later wins.
      picture.pixels.replace(target, std::size_t{from->width} * 3, part.image.pixels, source,
                             std::size_t{from->width} * 3);
    }
  }
  return Outcome{WaylandPicture{.image = std::move(picture), .scale = scale}};
}

}  // namespace

// What the compositor does not offer, or what would need resampling, comes back as UseGrim; a
// timeout, a broken connection or a refusal comes back as a failure.
Result<std::variant<WaylandPicture, UseGrim>> capture_with_wayland(
    const WaylandCaptureRequest& request) {
  // Started once and passed on, so the round trips and sessions share one limit instead of getting
  // one each.
  const Deadline deadline = Deadline::after(std::chrono::nanoseconds(request.time_limit));
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  // Tested here because wl_display_connect(nullptr) falls back to "wayland-0" when the variable is
  // unset.
  if (socket == nullptr || *socket == '\0') {
    return Outcome{UseGrim{"WAYLAND_DISPLAY names no Wayland display"}};
  }
  // libwayland's own complaints would land on our standard error, which may
  // carry the image.
  wl_log_set_handler_client([](const char* /*format*/, va_list /*args*/) {});
  // The listeners are given this object's address, so it must stay where it is while events are
  // dispatched.
  Client client{.display = {}};
  client.display.object.reset(wl_display_connect(nullptr));
  if (client.display.get() == nullptr) {
    return Outcome{UseGrim{
        fmt::format("cannot connect to the Wayland display {}: {}", socket, std::strerror(errno))}};
  }
  client.registry.object.reset(wl_display_get_registry(client.display.get()));
  wl_registry_add_listener(client.registry.get(), &REGISTRY, &client);
  // on_global() runs within this trip; once it returns, the members still null are globals that
  // were not announced.
  if (auto listed = round_trip(client.display.get(), deadline, "the registry"); !listed) {
    return fail(listed.error());
  }
  if (client.copy.get() == nullptr || client.shm.get() == nullptr) {
    return Outcome{UseGrim{"the compositor does not offer ext-image-copy-capture-v1"}};
  }

  if (const auto* window = std::get_if<ToplevelIdentifier>(&request.target)) {
    if (client.toplevel_sources.get() == nullptr || client.toplevel_list.get() == nullptr) {
      return Outcome{UseGrim{"the compositor does not offer windows as capture sources"}};
    }
    ext_foreign_toplevel_list_v1_add_listener(client.toplevel_list.get(), &TOPLEVEL_LIST, &client);
    // Dispatching here runs on_toplevel() and on_toplevel_identifier(), which fill the list
    // searched below.
    if (auto listed = round_trip(client.display.get(), deadline, "the list of windows"); !listed) {
      return fail(listed.error());
    }
    // Borrowed: client.toplevels goes on owning the handle. Should an identifier appear twice, the
    // last one is taken.
    ext_foreign_toplevel_handle_v1* handle = nullptr;
    for (const auto& toplevel : client.toplevels) {
      if (toplevel->identifier == window->id) handle = toplevel->handle.get();
    }
    const std::string name = "window " + window->id;
    // A window that is not listed is a failure, and grim is not tried.
    if (handle == nullptr) return fail(fmt::format("the compositor lists no {}", name));
    auto copied =
        copy_source(client,
                    ext_foreign_toplevel_image_capture_source_manager_v1_create_source(
                        client.toplevel_sources.get(), handle),
                    name, request.cursor, deadline, [](const Frame& frame) {
                      // The whole window, upright. map() touches just the success value, so a
                      // conversion error passes through as it is.
                      return frame_image(frame, upright_size(frame)).map([](RgbImage image) {
                        return std::variant<RgbImage, UseGrim>{std::move(image)};
                      });
                    });
    if (!copied) return fail(copied.error());
    if (auto* grim = std::get_if<UseGrim>(&*copied)) return Outcome{*grim};
    // No scale is set, since a window's place in the layout is not asked for; WaylandPicture's own
    // initial value stands.
    return Outcome{WaylandPicture{.image = std::move(std::get<RgbImage>(*copied))}};
  }

  const auto& rect = std::get<Geometry>(request.target);
  if (client.output_sources.get() == nullptr || client.xdg_outputs.get() == nullptr) {
    return Outcome{UseGrim{"the compositor does not offer outputs as capture sources"}};
  }
  // All the xdg-outputs are requested first, so the one round trip below brings the layout of
  // every output.
  for (auto& output : client.outputs) {
    output->xdg.object.reset(
        zxdg_output_manager_v1_get_xdg_output(client.xdg_outputs.get(), output->output.get()));
    zxdg_output_v1_add_listener(output->xdg.get(), &XDG_OUTPUT, output.get());
  }
  if (auto listed = round_trip(client.display.get(), deadline, "the outputs' layout"); !listed) {
    return fail(listed.error());
  }
  const auto under = outputs_under(client, rect);
  if (under.empty()) {
    return Outcome{
        UseGrim{fmt::format("the rectangle {} lies on no output", format_geometry(rect))}};
  }
  // One output that holds the rectangle whole is the plain case below. Several outputs, or an edge
  // past the only one, need the parts put together on black.
  if (under.size() > 1 || !holds(under.front()->logical, rect)) {
    return composed(client, rect, under, request.cursor, deadline);
  }
  const Output& output = *under.front();
  const std::string name = output_name(output);
  // cut_rectangle() writes the output's scale here while copy_source() runs; it is read only after
  // success.
  double scale = 1;
  auto copied = copy_source(client,
                            ext_output_image_capture_source_manager_v1_create_source(
                                client.output_sources.get(), output.output.get()),
                            name, request.cursor, deadline, [&](const Frame& frame) {
                              return cut_rectangle(frame, output, rect, &scale);
                            });
  if (!copied) return fail(copied.error());
  if (auto* grim = std::get_if<UseGrim>(&*copied)) return Outcome{*grim};
  return Outcome{WaylandPicture{.image = std::move(std::get<RgbImage>(*copied)), .scale = scale}};
}

}  // namespace lumencrop
