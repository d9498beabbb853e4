#include <gtest/gtest.h>

#include "common/proxy_choice.h"

namespace corvane {
namespace {

TEST(ProxyChoice, EnvironmentFirstThenTheUsersManualSettings) {
  const ManualProxySettings manual_off{};
  const ManualProxySettings manual_all{true, "proxy.corp:8080", ""};
  const ManualProxySettings per_scheme{true, "http=web.corp:80;https=secure.corp:443;ftp=f.corp:21", ""};
  const ManualProxySettings only_http{true, "http=web.corp:80", ""};
  const ManualProxySettings bypassing{true, "proxy.corp:8080", "*.openai.com; 10.*;<local>;LOCALHOST"};
  const ManualProxySettings disabled{false, "proxy.corp:8080", ""};
  const ProxyEnvironment none{};
  const ProxyEnvironment https_env{std::nullopt, std::nullopt, "http://envproxy:3128", std::nullopt};
  const ProxyEnvironment all_env{"http://all:1", std::nullopt, std::nullopt, std::nullopt};
  const ProxyEnvironment both_env{"http://all:1", "http://plain:2", "http://secure:3", std::nullopt};
  const ProxyEnvironment empty_env{"", "", " ", std::nullopt};
  const ProxyEnvironment no_proxy_env{std::nullopt, std::nullopt, "http://envproxy:3128", "localhost, .openai.com"};
  const ProxyEnvironment star_env{std::nullopt, std::nullopt, "http://envproxy:3128", "*"};

  struct Case {
    const char* what;
    const char* scheme;
    const char* host;
    const ProxyEnvironment& environment;
    const ManualProxySettings& manual;
    std::optional<std::string> proxy;
  } cases[] = {
      {"nothing set", "https", "api.openai.com", none, manual_off, std::nullopt},
      {"https variable", "https", "api.openai.com", https_env, manual_off, "http://envproxy:3128"},
      {"variable over manual", "https", "api.openai.com", https_env, manual_all, "http://envproxy:3128"},
      {"https variable not for http", "http", "127.0.0.1", https_env, manual_off, std::nullopt},
      {"all_proxy for any scheme", "http", "127.0.0.1", all_env, manual_off, "http://all:1"},
      {"scheme's own over all", "https", "openrouter.ai", both_env, manual_off, "http://secure:3"},
      {"http's own over all", "http", "openrouter.ai", both_env, manual_off, "http://plain:2"},
      {"empty variables are unset", "https", "openrouter.ai", empty_env, manual_all, "proxy.corp:8080"},
      {"no_proxy domain", "https", "api.openai.com", no_proxy_env, manual_off, std::nullopt},
      {"no_proxy host itself", "https", "openai.com", no_proxy_env, manual_off, std::nullopt},
      {"no_proxy is no suffix of a word", "https", "notopenai.com", no_proxy_env, manual_off, "http://envproxy:3128"},
      {"no_proxy other host", "https", "openrouter.ai", no_proxy_env, manual_off, "http://envproxy:3128"},
      {"no_proxy star", "https", "openrouter.ai", star_env, manual_all, std::nullopt},
      {"manual for every scheme", "https", "openrouter.ai", none, manual_all, "proxy.corp:8080"},
      {"manual disabled", "https", "openrouter.ai", none, disabled, std::nullopt},
      {"manual per scheme https", "https", "openrouter.ai", none, per_scheme, "secure.corp:443"},
      {"manual per scheme http", "http", "openrouter.ai", none, per_scheme, "web.corp:80"},
      {"manual without the scheme", "https", "openrouter.ai", none, only_http, std::nullopt},
      {"override wildcard", "https", "api.openai.com", none, bypassing, std::nullopt},
      {"override wildcard needs the dot", "https", "openai.com", none, bypassing, "proxy.corp:8080"},
      {"override address prefix", "http", "10.1.2.3", none, bypassing, std::nullopt},
      {"override <local>", "http", "devbox", none, bypassing, std::nullopt},
      {"override ignores case", "http", "localhost", none, bypassing, std::nullopt},
      {"<local> needs no dot", "https", "openrouter.ai", none, bypassing, "proxy.corp:8080"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_proxy(c.scheme, c.host, c.environment, c.manual), c.proxy) << c.what;
  }
}

}  // namespace
}  // namespace corvane
