#pragma once
// The page's permission set: which of the window shell's own services a page may call. It holds
// only for the listed windows, and only while such a window shows the application's own content
// (the embedded page, or the development server in a development build); a page loaded from
// anywhere else is granted nothing, the program's commands included.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// "scheme://host[:port]" of an absolute address, scheme and host in lower case and the default
// port of http and https left out; nullopt for an address without an authority, with user
// information, or with blanks or control characters anywhere.
std::optional<std::string> page_origin(std::string_view uri);

class PermissionSet {
 public:
  // The application's set for `windows`, trusting pages of the `own_origins` (as page_origin
  // writes them).
  PermissionSet(std::vector<std::string> windows, std::vector<std::string> own_origins);

  // Whether the window `window_label`, showing `page_uri`, shows the application's own content.
  bool trusts(std::string_view window_label, std::string_view page_uri) const;

  // Whether such a page may call `service`.`operation` (for example "window" and "minimize").
  bool allows(std::string_view window_label, std::string_view page_uri, std::string_view service,
              std::string_view operation) const;

  // Whether the opener may open `url`: an address with the scheme mailto, tel, http or https
  // (any case), http and https with a host; nothing with blanks or control characters.
  static bool opener_may_open(std::string_view url);

  const std::vector<std::string>& own_origins() const { return own_origins_; }

 private:
  std::vector<std::string> windows_;
  std::vector<std::string> own_origins_;
};

}  // namespace corvane
