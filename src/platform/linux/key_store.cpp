// The API key in the Secret Service (gnome-keyring, KeePassXC...) through libsecret. The key is the
// item's secret only: the label and the lookup attribute are fixed texts, so nothing about the key
// is stored in the clear. There is no fallback to any other storage.

#include "platform/key_store.h"

#include <libsecret/secret.h>

#include "common/text.h"

namespace corvane::platform {
namespace {

constexpr const char* kAttribute = "purpose";
constexpr const char* kAttributeValue = "ai-api-key";
constexpr const char* kLabel = "corvane: chave de API";

const SecretSchema* api_key_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.velmora.corvane.ApiKey";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = kAttribute;
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// The error's message (the system's text), then the error is freed.
std::string take_error_text(GError* error) {
  std::string text = error->message != nullptr ? error->message : "";
  g_error_free(error);
  if (text.empty()) text = "falha no serviço de segredos";
  return text;
}

}  // namespace

std::optional<std::string> load_api_key() {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(api_key_schema(), nullptr, &error, kAttribute,
                                                          kAttributeValue, nullptr);
  if (error != nullptr) {
    g_error_free(error);
    if (value != nullptr) secret_value_unref(value);
    return std::nullopt;
  }
  if (value == nullptr) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<std::string> key;
  if (bytes != nullptr) key.emplace(bytes, length);
  secret_value_unref(value);
  // A stored form that is not text cannot be the key the page stored.
  if (key && !is_valid_utf8(*key)) return std::nullopt;
  return key;
}

Status store_api_key(const std::string& key) {
  GError* error = nullptr;
  if (key.empty()) {
    secret_password_clear_sync(api_key_schema(), nullptr, &error, kAttribute, kAttributeValue, nullptr);
    if (error != nullptr) return make_error(take_error_text(error));
    return ok_status();
  }
  SecretValue* value = secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain");
  gboolean stored = secret_password_store_binary_sync(api_key_schema(), SECRET_COLLECTION_DEFAULT, kLabel,
                                                      value, nullptr, &error, kAttribute, kAttributeValue,
                                                      nullptr);
  secret_value_unref(value);
  if (error != nullptr) return make_error(take_error_text(error));
  if (!stored) return make_error("falha no serviço de segredos");
  return ok_status();
}

}  // namespace corvane::platform
