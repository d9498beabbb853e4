// PNG decoding through the Windows Imaging Component, and icons made from RGBA pixels.

#include "platform/windows/gui/image.h"

#include <wincodec.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "platform/windows/gui/com.h"

namespace corvane::platform {

namespace {

// Larger images are refused rather than allocated: the program only ever decodes its own icon.
constexpr std::uint64_t kMaxPixels = 16u * 1024u * 1024u;

using win::ComPtr;

// Puts the code after the message as eight zero-padded hex digits, e.g. E_FAIL gives "(HRESULT
// 0x80004005)"; the unsigned cast keeps negative failure codes from printing with a sign.
std::string hresult_text(const char* what, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
  return std::string(what) + " (HRESULT " + code + ")";
}

// COM for the calling thread, for as long as the object lives.
class ComScope {
 public:
  // The result is kept because only a successful call (S_OK or S_FALSE) must be balanced by
  // CoUninitialize; RPC_E_CHANGED_MODE must not be.
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // A thread that already chose the other apartment model still has COM.
  bool ready() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace

// Decodes the PNG's first frame into tightly packed 8-bit RGBA, four bytes per pixel, rows from
// top to bottom.
Result<RgbaImage> decode_png(std::string_view bytes) {
  if (bytes.empty()) return make_error("no PNG data");
  // The WIC stream takes its length as a DWORD, so larger input is refused before the cast below.
  if (bytes.size() > std::numeric_limits<DWORD>::max()) return make_error("the PNG data is too large");
  // Declared before the ComPtr holders, so they are destroyed first and release their interfaces
  // while COM is still initialized.
  ComScope com;
  if (!com.ready()) return make_error(hresult_text("COM is not available", com.result()));

  IWICImagingFactory* raw_factory = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&raw_factory));
  // Wrapped before the HRESULT check so the holder owns whatever came back; raw_factory stays null
  // on failure and the releaser skips null.
  ComPtr<IWICImagingFactory> factory(raw_factory);
  if (FAILED(hr)) return make_error(hresult_text("no image decoder is available", hr));

  IWICStream* raw_stream = nullptr;
  hr = factory->CreateStream(&raw_stream);
  ComPtr<IWICStream> stream(raw_stream);
  if (SUCCEEDED(hr)) {
    // The stream reads straight from the caller's buffer, which outlives this call; the const_cast
    // only suits the non-const parameter.
    hr = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                      static_cast<DWORD>(bytes.size()));
  }
  if (FAILED(hr)) return make_error(hresult_text("the PNG data cannot be read", hr));

  IWICBitmapDecoder* raw_decoder = nullptr;
  hr = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, &raw_decoder);
  ComPtr<IWICBitmapDecoder> decoder(raw_decoder);
  if (SUCCEEDED(hr)) hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
  IWICBitmapFrameDecode* raw_frame = nullptr;
  // Each step runs only after every earlier one succeeded, so the one check below reports the
  // first failure's HRESULT.
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, &raw_frame);
  ComPtr<IWICBitmapFrameDecode> frame(raw_frame);
  if (FAILED(hr)) return make_error(hresult_text("the PNG data does not read", hr));

  UINT width = 0;
  UINT height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr) || width == 0 || height == 0) return make_error("the PNG image has no size");
  // Multiplied in 64 bits so 65536 x 65536 = 2^32 is compared exactly instead of wrapping to 0 in
  // UINT; the limit of 2^24 pixels caps the buffer at 64 MiB.
  if (static_cast<std::uint64_t>(width) * height > kMaxPixels) return make_error("the PNG image is too large");

  IWICBitmapSource* raw_converted = nullptr;
  // Whatever the frame's format (palette, grey, 16-bit, no alpha), the result has 8-bit
  // non-premultiplied RGBA channels.
  hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame.get(), &raw_converted);
  ComPtr<IWICBitmapSource> converted(raw_converted);
  if (FAILED(hr)) return make_error(hresult_text("the PNG image cannot be turned into RGBA pixels", hr));

  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  // A stride of width*4 leaves no row padding and matches the buffer's size; the null rectangle
  // copies the whole image, e.g. 256 x 256 fills 262144 bytes.
  hr = converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size()), image.pixels.data());
  if (FAILED(hr)) return make_error(hresult_text("the PNG pixels do not read", hr));
  return image;
}

namespace win {

HICON icon_from_image(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // rows from top to bottom
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  // With these masks each little-endian 32-bit pixel lies in memory as B, G, R, A, which is why
  // the loop below swaps red and blue.
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00ff0000;
  header.bV5GreenMask = 0x0000ff00;
  header.bV5BlueMask = 0x000000ff;
  header.bV5AlphaMask = 0xff000000;

  void* bits = nullptr;
  // The screen DC is released at once; with DIB_RGB_COLORS the section does not stay tied to it.
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {  // RGBA to BGRA
    out[i] = image.pixels[i + 2];
    out[i + 1] = image.pixels[i + 1];
    out[i + 2] = image.pixels[i];
    out[i + 3] = image.pixels[i + 3];
  }
  // The alpha channel decides; the mask is all zeros (rows of whole 16-bit words).
  std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((image.width + 15) / 16 * 2) * image.height, 0);
  // Each mask row is padded to 16-bit words: a 20-pixel row takes (20+15)/16*2 = 4 bytes.
  HBITMAP mask =
      CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, mask_bits.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not the icon was
  // made; only the HICON goes to the caller.
  HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(colour);
  if (mask != nullptr) DeleteObject(mask);
  return icon;
}

}  // namespace win

}  // namespace corvane::platform
