#pragma once

// A freedesktop ".desktop" file of the kind the program writes for shortcuts and
// auto-start: the keys of its [Desktop Entry] group, in order.

#include <string>
#include <utility>
#include <vector>

class DesktopEntry {
public:
    // The value of a key, unescaped; empty when the key is missing.
    std::string get(const std::string& key) const;
    bool has(const std::string& key) const;
    void set(const std::string& key, const std::string& value);

    // Reads the [Desktop Entry] group of a file; false when it cannot be read or has none.
    bool read(const std::string& path);
    // Writes the file whole through a temporary file and a rename, mode 0644 (0755 with `executable`).
    bool write(const std::string& path, bool executable = false) const;

    // An Exec value that runs exactly these arguments (quoted the way
    // desktop entries want it, '%' doubled so no field code is seen).
    static std::string execLine(const std::vector<std::string>& args);

    // Shortcuts the program makes keep their target and arguments as given, beside the
    // Exec line built from them; an entry without the target key is another program's.
    static constexpr const char* kShortcutTarget = "X-Orvex-Target";
    static constexpr const char* kShortcutArguments = "X-Orvex-Arguments";
    // A shortcut entry named `name` that starts `target` with the arguments, one
    // command-line text split by the Windows rules as the program will receive it
    // (null: none).
    static DesktopEntry shortcut(const std::string& name, const std::string& target, const std::string* arguments);

    // The program of an installed application entry (a desktop-file id such as
    // "firefox.desktop", looked for in the XDG data folders): the first word of its
    // Exec line when that is an absolute path of an executable; empty otherwise.
    static std::string installedProgram(const std::string& entryName);

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};
