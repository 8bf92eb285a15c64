/*
 * Checks a service call or a URL against the grant's lists, and words the refusals. check_service
 * gives a verdict that refusal_text turns into a message, while url_in_scope gives a plain yes or
 * no, with url_refusal_text for the no. Window labels and URLs both go through pattern_matches.
 */
#include "shell/grant.h"

#include <algorithm>

namespace zk::shell {

bool pattern_matches(std::string_view pattern, std::string_view text) {
  const auto star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  const std::string_view head = pattern.substr(0, star);
  if (!text.starts_with(head)) return false;
  std::string_view rest_pattern = pattern.substr(star + 1);
  std::string_view rest = text.substr(head.size());
  if (rest_pattern.empty()) return true;
  // Tries the rest of the pattern at each place the star could end, the end of the text included.
  // For "a*c" and "abc", "c" fails on "bc" and then matches "c".
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (pattern_matches(rest_pattern, rest.substr(i))) return true;
  }
  return false;
}

Verdict check_service(const config::PermissionSet& grant, std::string_view service, std::string_view window_label,
                      bool local_page) {
  // Service names are compared exactly, without wildcards, and the first failed check decides the
  // verdict.
  if (std::find(grant.services.begin(), grant.services.end(), service) == grant.services.end()) {
    return Verdict::not_granted;
  }
  const bool window_ok = std::any_of(grant.windows.begin(), grant.windows.end(),
                                     [&](const std::string& p) { return pattern_matches(p, window_label); });
  if (!window_ok) return Verdict::other_window;
  if (grant.local_pages_only && !local_page) return Verdict::foreign_page;
  return Verdict::allowed;
}

std::string refusal_text(Verdict verdict, std::string_view service, std::string_view window_label) {
  const std::string name(service);
  switch (verdict) {
    case Verdict::allowed: return {};
    case Verdict::not_granted: return name + " not allowed: the window's permissions do not grant it";
    case Verdict::other_window:
      return name + " not allowed on window \"" + std::string(window_label) + "\": the grant covers the window \"main\" only";
    case Verdict::foreign_page: return name + " not allowed: the calling page is not one of the program's own";
  }
  return name + " not allowed";
}

// An empty scope admits no URL.
bool url_in_scope(const config::PermissionSet& grant, std::string_view url) {
  return std::any_of(grant.opener_scope.begin(), grant.opener_scope.end(),
                     [&](const std::string& p) { return pattern_matches(p, url); });
}

std::string url_refusal_text(std::string_view url) { return "Not allowed to open url " + std::string(url); }

}  // namespace zk::shell
