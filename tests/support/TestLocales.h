#pragma once

// The toolkit switches a process to the user's locale. Tests of number texts run
// under locales built from the system's locale sources into the sandbox, so that
// none needs to be installed on the machine.
#include "TestFiles.h"

#include <clocale>
#include <cstdlib>
#include <string>

namespace test_locales {

// For the life of the object the process reads and writes numbers as the
// locale does ("de_DE" or "ps_AF", in UTF-8); active() is false when the
// locale cannot be built here, and nothing changed.
class NumericLocale {
public:
    explicit NumericLocale(const std::string& name)
    {
        const std::string folder = test_files::sandboxFolder("locales").string();
        const std::string full = name + ".UTF-8";
        const std::string build = "test -d '" + folder + "/" + full + "' || localedef -i " + name +
                                  " -f UTF-8 '" + folder + "/" + full + "' >/dev/null 2>&1";
        if (std::system(build.c_str()) != 0)
            return;
        m_previous = std::setlocale(LC_NUMERIC, nullptr);
        setenv("LOCPATH", folder.c_str(), 1);
        m_active = std::setlocale(LC_NUMERIC, full.c_str()) != nullptr;
        if (!m_active)
            unsetenv("LOCPATH");
    }

    ~NumericLocale()
    {
        if (!m_active)
            return;
        std::setlocale(LC_NUMERIC, m_previous.c_str());
        unsetenv("LOCPATH");
    }

    NumericLocale(const NumericLocale&) = delete;
    NumericLocale& operator=(const NumericLocale&) = delete;

    bool active() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};

} // namespace test_locales
