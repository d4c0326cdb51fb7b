#pragma once

#include <string>

// The settings of one logger; also one section of a logger configuration text.
struct LoggerConfig {
    std::string key;            // name under which the manager holds the logger
    std::string name;           // base name of the log files
    std::string path = "./log/";
    int level = 1;              // lowest level written (debug)
    bool display = false;       // only counts in the acceptance test: there is no console output
    bool outfile = true;
    bool monthdir = false;
    int limitSizeMB = 100;      // -1: no limit
    bool enable = false;
    bool fileline = true;
};
