#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "common/proxy_choice.h"

namespace corvane {
namespace {

using namespace std::string_literals;

TEST(ProxyChoice, EnvironmentFirstThenTheUsersManualSettings) {
  const ManualProxySettings manual_off{};
  const ManualProxySettings manual_all{true, "proxy.corp:8080", ""};
  const ManualProxySettings per_scheme{true, "http=web.corp:80;https=secure.corp:443;ftp=f.corp:21", ""};
  const ManualProxySettings only_http{true, "http=web.corp:80", ""};
  const ManualProxySettings bypassing{true, "proxy.corp:8080", "*.openai.com; 10.*;<local>;LOCALHOST"};
  const ManualProxySettings disabled{false, "proxy.corp:8080", ""};
  const ManualProxySettings socks_only{true, "socks=s.corp:1080;http=web.corp:80", ""};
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
      {"socks when the scheme has no entry", "https", "openrouter.ai", none, socks_only, "socks://s.corp:1080"},
      {"the scheme's entry over socks", "http", "openrouter.ai", none, socks_only, "web.corp:80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_proxy(c.scheme, c.host, c.environment, c.manual), c.proxy) << c.what;
  }
}

// Proxies as users write them, and what is refused, on both builds. A refused address gets a text
// that never holds its password.
TEST(ProxyAddress, ReadAsUsersWriteThemOrRefused) {
  struct Read {
    const char* scheme;
    const char* server;
    std::optional<std::string> username;
    std::optional<std::string> password;
  };
  struct Case {
    std::string text;
    std::optional<Read> read;  // nullopt: refused
  } cases[] = {
      {"http://proxy.corp:3128", Read{"http", "proxy.corp:3128", std::nullopt, std::nullopt}},
      {"Http://Proxy.Corp:3128/", Read{"http", "Proxy.Corp:3128", std::nullopt, std::nullopt}},
      {"HTTPS://secure.corp:8443", Read{"https", "secure.corp:8443", std::nullopt, std::nullopt}},
      {"https://secure.corp", Read{"https", "secure.corp:443", std::nullopt, std::nullopt}},
      {"http://proxy.corp", Read{"http", "proxy.corp:80", std::nullopt, std::nullopt}},
      {"http://proxy.corp:", Read{"http", "proxy.corp:80", std::nullopt, std::nullopt}},
      {"proxy.corp:8080", Read{"http", "proxy.corp:8080", std::nullopt, std::nullopt}},
      {"http://[::1]:8080", Read{"http", "[::1]:8080", std::nullopt, std::nullopt}},
      {"[2001:db8::7]", Read{"http", "[2001:db8::7]:80", std::nullopt, std::nullopt}},
      {"http://[::ffff:127.0.0.1]:3128/", Read{"http", "[::ffff:127.0.0.1]:3128", std::nullopt, std::nullopt}},
      // White space of every kind around the address.
      {"  10.0.0.1:3128  ", Read{"http", "10.0.0.1:3128", std::nullopt, std::nullopt}},
      {"\thttp://proxy.corp:1\n", Read{"http", "proxy.corp:1", std::nullopt, std::nullopt}},
      {"\r\n\v\f http://proxy.corp:1\r\n", Read{"http", "proxy.corp:1", std::nullopt, std::nullopt}},
      {"\xC2\xA0\xE3\x80\x80http://proxy.corp:1\xE2\x80\xA8\xC2\x85", Read{"http", "proxy.corp:1", std::nullopt,
                                                                           std::nullopt}},
      // A path, query or fragment after the host is left out, as libcurl leaves it out.
      {"http://proxy.corp:3128/some/path", Read{"http", "proxy.corp:3128", std::nullopt, std::nullopt}},
      {"http://proxy.corp:3128?x=1", Read{"http", "proxy.corp:3128", std::nullopt, std::nullopt}},
      {"http://proxy.corp#top", Read{"http", "proxy.corp:80", std::nullopt, std::nullopt}},
      // Credentials run to the last "@" and are percent-decoded.
      {"http://ana:s3cr%40t@proxy.corp:3128", Read{"http", "proxy.corp:3128", "ana", "s3cr@t"}},
      {"http://corp%5Cana:p@ss:w@rd@[::1]:8080", Read{"http", "[::1]:8080", "corp\\ana", "p@ss:w@rd"}},
      {"http://user:p@ss/word@host:1", Read{"http", "host:1", "user", "p@ss/word"}},
      {"http://ana:a/b?c#d@proxy.corp:2/path", Read{"http", "proxy.corp:2", "ana", "a/b?c#d"}},
      {"https://ana@secure.corp:8443", Read{"https", "secure.corp:8443", "ana", ""}},
      {"http://:only@proxy.corp:1", Read{"http", "proxy.corp:1", "", "only"}},
      {"http://ana:100%@proxy.corp:2", Read{"http", "proxy.corp:2", "ana", "100%"}},
      {"http://ana:two%20words@proxy.corp:2", Read{"http", "proxy.corp:2", "ana", "two words"}},
      {"http://jos%C3%A9:%C3%A7@proxy.corp:2", Read{"http", "proxy.corp:2", "jos\xC3\xA9", "\xC3\xA7"}},
      // Refused.
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"http://", std::nullopt},
      {"http://:3128", std::nullopt},
      {"http://proxy.corp:0", std::nullopt},
      {"http://proxy.corp:65536", std::nullopt},
      {"http://proxy.corp:80a", std::nullopt},
      {"::1:8080", std::nullopt},
      {"http://[::1", std::nullopt},
      {"http://[zz::1]:80", std::nullopt},
      {"http://[::1]x", std::nullopt},
      {"http://a;b:80", std::nullopt},
      {"http://a=b:80", std::nullopt},
      {"http://a b:80", std::nullopt},
      {"pro\\xy:80", std::nullopt},
      {"http://ana:topsecret@", std::nullopt},
      {"ht tp://ana:topsecret@p:1", std::nullopt},
      // A scheme needs its "//".
      {"http:/host:1", std::nullopt},
      {"HTTPS:/ana:topsecret@host:1", std::nullopt},
      {"http:host:1", std::nullopt},
      // No control character in the credentials, encoded or not; a blank only encoded.
      {"http://user%00x:topsecret@host:1", std::nullopt},
      {"http://ana:topsecret%0D%0AX-Evil:%201@host:1", std::nullopt},
      {"http://ana:top%7Fsecret@host:1", std::nullopt},
      {"http://ana:top\x01secret@host:1", std::nullopt},
      {"http://ana:top\tsecret@host:1", std::nullopt},
      {"http://ana:top secret@host:1", std::nullopt},
      {"http://ana:top\0secret@host:1"s, std::nullopt},
  };
  for (const auto& c : cases) {
    auto address = parse_proxy_address(c.text);
    if (!c.read) {
      ASSERT_FALSE(address.ok()) << c.text << ": " << address.value().server();
      EXPECT_EQ(address.error(), "endereço de proxy inválido") << c.text;
      continue;
    }
    ASSERT_TRUE(address.ok()) << c.text << ": " << address.error();
    EXPECT_EQ(address.value().scheme, c.read->scheme) << c.text;
    EXPECT_EQ(address.value().server(), c.read->server) << c.text;
    EXPECT_EQ(address.value().username, c.read->username) << c.text;
    EXPECT_EQ(address.value().password, c.read->password) << c.text;
  }
}

TEST(ProxyAddress, SchemesTheClientCannotUseAreRefusedNamingThemWithoutTheCredentials) {
  for (const char* scheme : {"socks5", "SOCKS5h", "socks4", "socks4a", "socks", "ftp"}) {
    std::string lower = scheme;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto refused = parse_proxy_address(std::string(scheme) + "://ana:topsecret@proxy.corp:1080");
    ASSERT_FALSE(refused.ok()) << scheme;
    EXPECT_EQ(refused.error(), "proxy " + lower +
                                   ":// não suportado: o Windows só usa proxies http:// e https:// (ajuste a "
                                   "variável de proxy ou as configurações de proxy do sistema)");
  }
}

// A variable or setting with white space of any kind around it still names its proxy; one of
// white space only counts as unset.
TEST(ProxyChoice, WhiteSpaceAroundAVariableOrSettingIsNotPartOfIt) {
  const ProxyEnvironment spaced{std::nullopt, std::nullopt, "\thttp://envproxy:3128\r\n", " \t localhost ,\n"};
  const ProxyEnvironment blank{"\n", "\r\n", "\xC2\xA0", std::nullopt};
  const ManualProxySettings manual{true, "\n proxy.corp:8080\t", ""};
  EXPECT_EQ(choose_proxy("https", "api.openai.com", spaced, {}), "http://envproxy:3128");
  EXPECT_EQ(choose_proxy("https", "localhost", spaced, {}), std::nullopt);
  EXPECT_EQ(choose_proxy("https", "api.openai.com", blank, {}), std::nullopt);
  EXPECT_EQ(choose_proxy("https", "api.openai.com", blank, manual), "proxy.corp:8080");
}

}  // namespace
}  // namespace corvane
