/*
 * Builds wx icons from PNG bytes embedded in the executable, each through IconFromPng, which
 * registers the PNG handler the first time it is missing. ApplicationIcons gathers five sizes into
 * one bundle, WindowIcons wraps a single 32-pixel image, and ApplicationIcon picks one icon out of
 * a freshly built bundle. Nothing is cached: every call decodes its PNG data anew.
 */
#include "app/app_icons.h"

#include <cstddef>

#include <memory>

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

namespace veltrane {

// The PNG files of app/icons, embedded at build time.
extern const unsigned char kAppIcon16[];
extern const std::size_t kAppIcon16Size;
extern const unsigned char kAppIcon24[];
extern const std::size_t kAppIcon24Size;
extern const unsigned char kAppIcon32[];
extern const std::size_t kAppIcon32Size;
extern const unsigned char kAppIcon48[];
extern const std::size_t kAppIcon48Size;
extern const unsigned char kAppIcon256[];
extern const std::size_t kAppIcon256Size;
extern const unsigned char kWindowIcon32[];
extern const std::size_t kWindowIcon32Size;

namespace {

wxIcon IconFromPng(const unsigned char* data, std::size_t size) {
  // wx decodes PNG data only once its handler is registered; the list of
  // handlers owns it.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(std::make_unique<wxPNGHandler>().release());
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap::NewFromPNGData(data, size));
  return icon;
}

}  // namespace

wxIconBundle ApplicationIcons() {
  wxIconBundle icons;
  icons.AddIcon(IconFromPng(kAppIcon16, kAppIcon16Size));
  icons.AddIcon(IconFromPng(kAppIcon24, kAppIcon24Size));
  icons.AddIcon(IconFromPng(kAppIcon32, kAppIcon32Size));
  icons.AddIcon(IconFromPng(kAppIcon48, kAppIcon48Size));
  icons.AddIcon(IconFromPng(kAppIcon256, kAppIcon256Size));
  return icons;
}

wxIconBundle WindowIcons() { return wxIconBundle(IconFromPng(kWindowIcon32, kWindowIcon32Size)); }

// Takes the image of exactly `pixels` or, failing that, the nearest larger one; for example 40
// gives the 48-pixel image.
wxIcon ApplicationIcon(int pixels) {
  return ApplicationIcons().GetIcon(wxSize(pixels, pixels), wxIconBundle::FALLBACK_NEAREST_LARGER);
}

}  // namespace veltrane
