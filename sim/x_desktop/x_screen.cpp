#include "sim/x_desktop/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "sim/x_desktop/x_connection.h"

namespace sim {
namespace {

constexpr unsigned long kRed888 = 0xFF0000, kGreen888 = 0x00FF00, kBlue888 = 0x0000FF;
constexpr unsigned long kRed565 = 0xF800, kGreen565 = 0x07E0, kBlue565 = 0x001F;

bool AdapterLayout(const Visual* visual, int bitsPerPixel) {
  if (visual->c_class != TrueColor) return false;
  if (bitsPerPixel == 32) {
    return visual->red_mask == kRed888 && visual->green_mask == kGreen888 && visual->blue_mask == kBlue888;
  }
  return bitsPerPixel == 16 && visual->red_mask == kRed565 && visual->green_mask == kGreen565 &&
         visual->blue_mask == kBlue565;
}

int PixmapBitsPerPixel(::Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int bits = 0;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  return bits;
}

}  // namespace

struct XScreen::Connection {
  explicit Connection(const std::string& name, std::string* error) : x(name, error) {}
  ~Connection() {
    if (damage != 0 && !x.Gone()) XDamageDestroy(x.display(), damage);
    if (region != 0 && !x.Gone()) XFixesDestroyRegion(x.display(), region);
    if (attached && !x.Gone()) XShmDetach(x.display(), &shm);
    if (shm.shmaddr != nullptr) shmdt(shm.shmaddr);
  }

  XConnection x;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  int damageEvent = 0;
  Damage damage = 0;
  XserverRegion region = 0;
  XShmSegmentInfo shm{};
  bool attached = false;
};

XScreen::XScreen(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {}

XScreen::~XScreen() = default;

std::unique_ptr<XScreen> XScreen::Open(const std::string& display, std::string* error) {
  auto x = std::make_unique<Connection>(display, error);
  ::Display* d = x->x.display();
  if (d == nullptr) return nullptr;
  const std::string name = x->x.Name();
  const auto refuse = [&](const std::string& why) {
    *error = "X display '" + name + "': " + why;
    return nullptr;
  };
  int damageError = 0, fixesEvent = 0, fixesError = 0;
  if (!XDamageQueryExtension(d, &x->damageEvent, &damageError)) return refuse("no Damage extension");
  if (!XFixesQueryExtension(d, &fixesEvent, &fixesError)) return refuse("no XFixes extension");
  if (!XShmQueryExtension(d)) return refuse("no MIT-SHM extension (is the display on another machine?)");
  const int screen = DefaultScreen(d);
  x->root = RootWindow(d, screen);
  x->visual = DefaultVisual(d, screen);
  x->depth = DefaultDepth(d, screen);
  const int bits = PixmapBitsPerPixel(d, x->depth);
  if (!AdapterLayout(x->visual, bits)) {
    return refuse("depth " + std::to_string(x->depth) + " at " + std::to_string(bits) +
                  " bits per pixel is not a true-colour 8-8-8 or 5-6-5 screen");
  }
  if (ImageByteOrder(d) != LSBFirst) return refuse("pixels are stored most significant byte first");

  const std::uint32_t width = static_cast<std::uint32_t>(DisplayWidth(d, screen));
  const std::uint32_t height = static_cast<std::uint32_t>(DisplayHeight(d, screen));
  const std::size_t bytes = std::size_t{width} * height * static_cast<std::size_t>(bits / 8);
  x->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (x->shm.shmid < 0) return refuse("no shared memory segment of " + std::to_string(bytes) + " bytes");
  void* address = shmat(x->shm.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(x->shm.shmid, IPC_RMID, nullptr);
    return refuse("the shared memory segment could not be mapped");
  }
  x->shm.shmaddr = static_cast<char*>(address);
  x->shm.readOnly = False;
  x->attached = XShmAttach(d, &x->shm) != 0;
  XSync(d, False);
  // Gone once both sides let go: nothing is left behind if either dies.
  shmctl(x->shm.shmid, IPC_RMID, nullptr);
  if (!x->attached || XConnection::TakeProtocolErrors() != 0) return refuse("the server could not attach shared memory");

  x->region = XFixesCreateRegion(d, nullptr, 0);
  x->damage = XDamageCreate(d, x->root, XDamageReportNonEmpty);
  XSync(d, False);
  if (x->x.Gone()) return refuse("the connection ended");

  std::unique_ptr<XScreen> opened(new XScreen(std::move(x)));
  opened->width_ = width;
  opened->height_ = height;
  opened->bitsPerPixel_ = static_cast<std::uint32_t>(bits);
  opened->name_ = name;
  return opened;
}

bool XScreen::Gone() const { return x_->x.Gone(); }

XScreen::Wait XScreen::WaitForDamage(std::chrono::milliseconds limit, std::vector<ScreenArea>& areas) {
  areas.clear();
  ::Display* d = x_->x.display();
  bool damaged = false;
  if (!Gone() && XPending(d) == 0 && !Gone()) {
    pollfd server{ConnectionNumber(d), POLLIN, 0};
    ::poll(&server, 1, static_cast<int>(limit.count()));
  }
  while (!Gone() && XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == x_->damageEvent + XDamageNotify) damaged = true;
  }
  if (Gone()) return Wait::Gone;
  if (!damaged) return Wait::Quiet;
  // All damage so far moves into the region; the next change reports again.
  XDamageSubtract(d, x_->damage, None, x_->region);
  int count = 0;
  XRectangle* rectangles = XFixesFetchRegion(d, x_->region, &count);
  if (Gone()) return Wait::Gone;
  for (int i = 0; i < count; ++i) {
    const XRectangle& r = rectangles[i];
    const std::int64_t left = std::max<std::int64_t>(r.x, 0), top = std::max<std::int64_t>(r.y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{r.x} + r.width, width_);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{r.y} + r.height, height_);
    if (left >= right || top >= bottom) continue;
    areas.push_back({static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                     static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)});
  }
  if (rectangles != nullptr) XFree(rectangles);
  return areas.empty() ? Wait::Quiet : Wait::Changed;
}

bool XScreen::Read(const ScreenArea& area, std::uint8_t* to, std::size_t stride) {
  if (Gone() || !InsideScreen(area, width_, height_)) return false;
  ::Display* d = x_->x.display();
  // An image header over the start of the segment, as large as the area.
  XImage* image = XShmCreateImage(d, x_->visual, static_cast<unsigned>(x_->depth), ZPixmap, x_->shm.shmaddr,
                                  &x_->shm, area.width, area.height);
  if (image == nullptr) return false;
  const bool read = XShmGetImage(d, x_->root, image, static_cast<int>(area.left), static_cast<int>(area.top),
                                 AllPlanes) != 0 &&
                    !Gone();
  if (read) {
    const std::size_t rowBytes = std::size_t{area.width} * (bitsPerPixel_ / 8);
    for (std::uint32_t row = 0; row < area.height; ++row) {
      std::memcpy(to + row * stride, image->data + std::size_t{row} * static_cast<std::size_t>(image->bytes_per_line),
                  rowBytes);
    }
  }
  // The segment is ours, not the image's to free.
  image->data = nullptr;
  image->obdata = nullptr;
  XDestroyImage(image);
  return read;
}

}  // namespace sim
