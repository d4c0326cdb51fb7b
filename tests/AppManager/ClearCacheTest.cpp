// Clearing app caches by the script console's key.
#include "AppTestSupport.h"

namespace {

// An app that counts the clearing of its cache.
class CountingApp : public App {
public:
    bool clearCache() override
    {
        ++cleared;
        return true;
    }
    int cleared = 0;
};

class ClearCache : public app_test::CatalogueTest {
protected:
    // The raw pointer is taken before ownership moves into the uptr that addApp wants, so a test
    // can still read the counter of an app it has handed over.
    CountingApp* list(const char* id, const char* codebase)
    {
        auto app = std::make_unique<CountingApp>();
        app->setId(UString(id));
        app->setCodebase(UString(codebase));
        CountingApp* raw = app.get();
        uptr<App> owned(app.release());
        EXPECT_TRUE(manager()->addApp(owned, false));
        return raw;
    }
};

TEST_F(ClearCache, TheKeyNamesAnAppOrACodebase)
{
    CountingApp* mail = list("mail", "http://erp.test/a/");
    CountingApp* crm = list("crm", "http://erp.test/a/");
    CountingApp* bare = list("bare", "");
    struct Case {
        const char* key;
        std::vector<int> cleared;    // mail, crm, bare
    };
    // The text before $#$ is tried as an id first, and a match there settles it: mail with a
    // foreign codebase still clears mail alone. With an unlisted id, the apps whose codebase
    // equals the rest exactly are cleared, so a missing last slash or another case finds none. An
    // empty rest matches the empty codebase of bare, but a key without the separator does not.
    const std::vector<Case> cases = {
        {"mail", {1, 0, 0}},
        {"mail$#$http://erp.test/other/", {1, 0, 0}},
        {"gone$#$http://erp.test/a/", {1, 1, 0}},
        {"gone$#$http://erp.test/a", {0, 0, 0}},
        {"gone$#$HTTP://erp.test/a/", {0, 0, 0}},
        {"gone$#$", {0, 0, 1}},
        {"gone", {0, 0, 0}},
        {"", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        mail->cleared = crm->cleared = bare->cleared = 0;
        // The answer is 5 even where nothing is cleared, so only the counters tell the rows apart.
        EXPECT_EQ(manager()->clearAppCacheByKey(UString(c.key)), 5);
        EXPECT_EQ((std::vector<int> {mail->cleared, crm->cleared, bare->cleared}), c.cleared);
    }
}

} // namespace
