#pragma once

// The JSON the stand-in's sides read and answer: request objects, their
// string members, and the service's envelope.
#include <json/json.h>

#include <sstream>
#include <string>

namespace peer_json {

// A refusal of the service: "flag" false with the code and the message.
inline std::string refusal(int code, const std::string& message)
{
    return "{\"flag\":false,\"errCode\":" + std::to_string(code) + ",\"errMsg\":\"" + message + "\",\"extinfo\":\"\"}";
}

inline const char* const accepted = "{\"flag\":true,\"errCode\":0,\"errMsg\":\"\",\"extinfo\":\"\"}";

inline bool parseObject(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    return Json::parseFromStream(builder, in, &value, &errors) && value.isObject();
}

// A string member, or empty.
inline std::string member(const Json::Value& object, const char* name)
{
    const Json::Value& value = object[name];
    return value.isString() ? value.asString() : std::string();
}

inline std::string jsonLine(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

} // namespace peer_json
