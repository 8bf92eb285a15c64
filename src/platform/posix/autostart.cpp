/*
 * Turns start at sign-in on and off by writing or removing one desktop entry. The file itself is
 * the only state: all three operations derive its path from autostart_entry_path, so they agree as
 * long as the configuration folder does not change between calls.
 */
#include "platform/autostart.h"

#include "build_config.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zk::platform {

std::string autostart_entry_path() {
  auto folder = config_folder();
  if (!folder) return "";
  return *folder + "/autostart/" + build::identifier + ".desktop";
}

std::string desktop_exec_quote(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // These characters are special inside a quoted Exec argument. A "$" is written as two
    // backslashes and "$": reading the string value leaves one backslash, and the Exec quoting
    // rules then remove that.
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out += "\\\\";  // the escape itself is escaped once more by the string-value rules
      out += c;
    } else if (c == '%') {
      // A single "%" would begin a field code such as %f, so a literal one is doubled.
      out += "%%";
    } else if (c == '\n' || c == '\r') {
      // A line break would end the Exec key and let the rest of the path be read as another line.
      out += ' ';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string enable_autostart(const std::string& exe_path) {
  const std::string path = autostart_entry_path();
  if (path.empty()) return "no home folder";
  if (exe_path.empty()) return "the program's own file is unknown";
  std::error_code ec;
  // The autostart folder may not exist yet, and write_file_atomic does not create it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string entry = std::string("[Desktop Entry]\n") + "Type=Application\n" + "Name=" + build::product_name +
                            "\n" + "Exec=" + desktop_exec_quote(exe_path) + "\n" + "X-GNOME-Autostart-enabled=true\n" +
                            "Terminal=false\n";
  // write_file_atomic names its temporary "<path>.tmp"; the entry is not JSON, but the
  // same flush-and-rename keeps a half-written entry from ever being read.
  if (!write_file_atomic(path, entry)) return std::string("could not write ") + path + ": " + std::strerror(errno);
  return "";
}

std::string disable_autostart() {
  const std::string path = autostart_entry_path();
  if (path.empty()) return "no home folder";
  std::error_code ec;
  // remove leaves ec clear when the file does not exist, so disabling twice succeeds.
  std::filesystem::remove(path, ec);
  if (ec) return "could not remove " + path + ": " + ec.message();
  return "";
}

// Tests only that the entry exists; its contents, such as the executable it names, are not read.
bool autostart_enabled() {
  const std::string path = autostart_entry_path();
  return !path.empty() && std::filesystem::exists(path);
}

}  // namespace zk::platform
