/*
 * Converts between registry values and UValue, and builds and splits browser command lines. The
 * registry functions work on the process-wide Registry: the read maps each stored type to a UValue
 * kind, and the write picks the stored type from the kind it is given. Byte values are handed out
 * through one static buffer, filled under a lock. The two command functions work on text alone.
 */
#include "MPTool.h"

#include "UBuffer.h"

#include <mutex>

namespace {

// One read at a time uses the byte-value buffer.
std::mutex g_registryReadLock;

UBuffer& byteValueBuffer()
{
    static UBuffer buffer(5120, 1024);
    return buffer;
}

} // namespace

UString makeRegistryKeyPath(const UString& key)
{
    // A separator anywhere marks a full path: "Run" becomes "SOFTWARE\Quarrin\Run", while
    // "Software\Classes" comes back unchanged.
    if (key.str().find_first_of("\\/") != std::string::npos)
        return key;
    return "SOFTWARE\\Quarrin\\" + key;
}

UValue readRegistryValue(RegistryRoot root, const UString& subKey, const UString& name)
{
    std::lock_guard<std::mutex> hold(g_registryReadLock);
    RegistryValue value;
    if (!Registry::instance().readValue(root, subKey.str(), name.str(), value))
        return UValue();
    switch (value.type) {
    // 2,559 UTF-16 units still pass, since (2559 + 1) * 2 is 5120; one more gives null.
    case RegistryType::String:
        // The value, read as UTF-16 with its terminating zero, must fit 5,120 bytes.
        if ((UString(value.text).wideLength() + 1) * 2 > 5120)
            return UValue();
        return UValue(UString(value.text));
    case RegistryType::DWord:
        // The bits are kept, not the magnitude: a stored 0xFFFFFFFF reads as -1, and writing -1
        // stores 0xFFFFFFFF again.
        return UValue(static_cast<int32_t>(value.number));
    case RegistryType::Binary: {
        if (value.bytes.empty() || value.bytes.size() >= 5120)
            return UValue();
        UBuffer& buffer = byteValueBuffer();
        buffer.clear();
        buffer.write(value.bytes.data(), value.bytes.size());
        return UValue(static_cast<const void*>(&buffer));
    }
    default:
        return UValue();
    }
}

bool writeRegistryValue(RegistryRoot root, const UString& subKey, const UString& name, const UValue& value)
{
    Registry& registry = Registry::instance();
    switch (value.kind()) {
    case UValue::Null:
        return registry.deleteValue(root, subKey.str(), name.str());
    case UValue::String:
        return registry.writeValue(root, subKey.str(), name.str(), RegistryValue::string(value.toString().str()));
    case UValue::Int:
        return registry.writeValue(root, subKey.str(), name.str(),
                                   RegistryValue::dword(static_cast<uint32_t>(value.toInt())));
    // The pointer carries no type of its own, so callers must put nothing but a UBuffer in such a
    // value.
    case UValue::Pointer: {
        const auto* buffer = static_cast<const UBuffer*>(value.toPointer());
        if (!buffer)
            return false;
        std::vector<uint8_t> bytes(buffer->data(), buffer->data() + buffer->size());
        return registry.writeValue(root, subKey.str(), name.str(), RegistryValue::binary(bytes));
    }
    default:
        return false;
    }
}

UString MPTool::buildBrowserCommand(const UString& commandTemplate, const UString& extra, const UString& address)
{
    if (commandTemplate.indexOf(UString("%1")) < 0) {
        UString wrapped = commandTemplate;
        // A template without a placeholder is taken as a bare program path. The quotes keep a path
        // with blanks in one piece when splitBrowserCommand takes the command apart.
        if (!commandTemplate.startsWith(UString("\"")))
            wrapped = "\"" + commandTemplate + "\"";
        UString command = wrapped.trim() + " ";
        if (!extra.empty())
            command.append(extra).append(" ");
        return command + address.trim();
    }
    if (extra.empty())
        return commandTemplate.replace("%1", address).trim();
    return commandTemplate.replace("%1", extra + " " + address);
}

bool MPTool::splitBrowserCommand(const UString& command, UString& program, UString& arguments, bool requireEnd)
{
    const std::string& text = command.str();
    size_t end;
    size_t rest;
    size_t start = 0;
    if (!text.empty() && text[0] == '"') {
        start = 1;
        end = text.find('"', 1);
    } else {
        // The search starts at 1, so a blank in first place does not end the program name.
        end = text.find(' ', 1);
    }
    if (end == std::string::npos) {
        if (requireEnd)
            return false;
        program = UString(text.substr(start));
        arguments = UString();
        return true;
    }
    // For "/opt/my app/run" -new, quotes included, start is 1 and end is 16, so the program is
    // /opt/my app/run and trimLeft drops the blank before -new. If the quote ends the text, rest
    // equals its length and the arguments are empty.
    rest = end + 1;
    program = UString(text.substr(start, end - start));
    arguments = UString(text.substr(rest)).trimLeft();
    return true;
}
