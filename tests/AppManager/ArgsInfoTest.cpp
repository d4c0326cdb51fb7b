// The launch-argument records: what each kind's reader makes of an execute
// element (or that it makes none), what the writers put back, and the memory
// texts the edit tab may store and what they come to at launch.
#include "JavaApp.h"
#include "JavaTestSupport.h"
#include "KirraApp.h"
#include "KirraArgsInfo.h"
#include "LightApp.h"
#include "LightArgsInfo.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using java_test::JavaTest;

namespace {

// Each test builds an app from descriptor text, takes the record out of it with firstArgs and
// flattens that with describe, so that a whole record is checked with one string comparison.
class ArgsInfoTest : public JavaTest {
protected:
    // An app of the class whose one profile holds the element.
    uptr<App> appWith(const char* className, const std::string& element)
    {
        // The element is pasted in as it stands, so a case must pass well-formed XML and escape
        // quotes inside an attribute itself, as the jvm case does with &quot;. The class name
        // decides whose reader sees the element.
        return app_test::appFromText("<app><id>demo</id><name>Demo</name><codebase>http://127.0.0.1:9/demo"
                                     "</codebase><start><profile>" + element + "</profile></start></app>",
                                     className);
    }
    static ArgsInfo* firstArgs(App& app)
    {
        // Null stands for a missing profile, an empty execute list and an entry whose reader made
        // no record alike. The pointer belongs to the app and must not be used after it is gone.
        ProfileInfo* profile = app.getProfile();
        return profile && !profile->executes.empty() ? profile->executes[0]->args.get() : nullptr;
    }
    // The execute element as the app writes it back.
    std::string written(App& app)
    {
        // Every call writes to the same path in the work folder, so the text is read back at once.
        // If the save fails, the expectation reports it and the test goes on with whatever the
        // file yields.
        const std::string path = (work / "written.esc").string();
        EXPECT_TRUE(app.saveClientDescriptor(UString(path)));
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// One line of the fields of a record, by its kind; "none" without one.
std::string describe(ArgsInfo* args)
{
    // This keeps a missing record apart from one whose fields are all empty, which still begins
    // with "cmd=".
    if (!args)
        return "none";
    std::string text = "cmd=" + args->commandLine.str();
    // The three casts are tried in turn and not as alternatives, because a Kirra record is
    // expected to pass as a Java one too: its line carries jvm= to cp= ahead of proxy=.
    if (auto* java = dynamic_cast<JavaArgsInfo*>(args)) {
        text += " jvm=" + java->jvmArgs.str() + " jre=" + java->jrePath.str() + " mem=" + java->maxMemory.str() + "/"
            + java->minMemory.str() + "/" + java->permMemory.str() + " warm=" + std::to_string(java->getWarmMode())
            + " cp=";
        // A semicolon follows every entry, so an entry that was kept although blank would show up
        // as a stray ";" and not vanish from the text.
        for (const UString& entry : java->classpath)
            text += entry.str() + ";";
    }
    // This puts its word in front of everything gathered so far, so it has to come after the Java
    // fields have been added.
    if (auto* kirra = dynamic_cast<KirraArgsInfo*>(args))
        text = "kirra " + text + " proxy=" + kirra->proxyPolicy.str();
    if (auto* light = dynamic_cast<LightArgsInfo*>(args))
        text += " browser=" + light->browser.str() + " supports=" + light->supports.str()
            + " flash=" + (light->useFlash ? "1" : "0") + " options=" + light->options.str();
    return text;
}

} // namespace

TEST_F(ArgsInfoTest, ReadersFillTheirRecordOrGiveNone)
{
    // The whole line is compared, so each case also pins the defaults of the fields it is not
    // about, such as warm=-1. The three memory texts are joined by slashes: "mem=//" means that
    // all are empty, while "mem={TotalPhys}/4/1024M/256" is max "{TotalPhys}/4", min "1024M" and
    // perm "256", the first slash being part of the max text.
    const struct {
        const char* name;
        const char* className;
        const char* element;
        const char* expected;
    } cases[] = {
        {"plain entry without arguments", "App", R"(<exe main="/bin/true"/>)", "none"},
        {"plain entry, own commandline", "App", R"(<exe main="/bin/true" commandline="-a"/>)", "cmd=-a"},
        {"plain entry, args element wins", "App", R"(<exe main="/bin/true" commandline="-a"><args commandline="-b"/></exe>)",
         "cmd=-b"},
        {"java entry with nothing", "JavaApp", R"(<java main="m"/>)", "none"},
        {"java entry, empty memory element", "JavaApp", R"(<java main="m"><memory/></java>)",
         "cmd= jvm= jre= mem=// warm=-1 cp="},
        {"java class path trimmed, blanks dropped", "JavaApp",
         R"(<java main="m"><classpath resource="  a.jar "/><classpath>   </classpath><classpath> b.jar</classpath></java>)",
         "cmd= jvm= jre= mem=// warm=-1 cp=a.jar;b.jar;"},
        {"java home trimmed, separators turned", "JavaApp", R"(<java main="m" jrepath="  C:\jre\bin "/>)",
         "cmd= jvm= jre=C:/jre/bin mem=// warm=-1 cp="},
        {"java home from the child element", "JavaApp", R"(<java main="m"><jrepath> /opt/jre </jrepath></java>)",
         "cmd= jvm= jre=/opt/jre mem=// warm=-1 cp="},
        {"jvm= prefix and quotes dropped", "JavaApp", R"(<java main="m"><args jvm="jvm= &quot;-Dx=1&quot;"/></java>)",
         "cmd= jvm=-Dx=1 jre= mem=// warm=-1 cp="},
        {"memory figures as texts", "JavaApp",
         R"(<java main="m"><memory max="{TotalPhys}/4" min="1024M" perm="256"/></java>)",
         "cmd= jvm= jre= mem={TotalPhys}/4/1024M/256 warm=-1 cp="},
        {"kirra java entry without anything", "KirraApp", R"(<java main="m"/>)",
         "kirra cmd= jvm= jre= mem=// warm=-1 cp= proxy="},
        {"kirra proxy policy", "KirraApp", R"(<java main="m" proxyPolicy="no_proxy"/>)",
         "kirra cmd= jvm= jre= mem=// warm=-1 cp= proxy=no_proxy"},
        {"light browser lower case", "LightApp", R"(<url main="http://h/p" browser="Chrome"/>)",
         "cmd= browser=chrome supports= flash=0 options="},
        {"light supports with commas, unsupported browser", "LightApp",
         R"(<url main="http://h/p" browser="firefox" supports=",Chrome,IE,"/>)",
         "cmd= browser=ie supports=chrome,ie flash=0 options="},
        {"light browser not among chrome only", "LightApp", R"(<url main="http://h/p" browser="ie" supports="chrome"/>)",
         "cmd= browser=chrome supports=chrome flash=0 options="},
        {"light supported browser stays", "LightApp", R"(<url main="http://h/p" browser="edge" supports="chrome,edge"/>)",
         "cmd= browser=edge supports=chrome,edge flash=0 options="},
        {"light flash and options", "LightApp", R"(<url main="http://h/p" browser="chrome" useFlash="true" options="x"/>)",
         "cmd= browser=chrome supports= flash=1 options=x"},
        {"light without browser or arguments", "LightApp", R"(<url main="http://h/p" options="x"/>)", "none"},
        {"light arguments only", "LightApp", R"(<url main="http://h/p"><args commandline="a=1"/></url>)",
         "cmd=a=1 browser= supports= flash=0 options="},
        {"kirra page read as a light entry", "KirraApp", R"(<url main="http://h/p" browser="IE" supports="Chrome,"/>)",
         "cmd= browser=chrome supports=chrome flash=0 options="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uptr<App> app = appWith(c.className, c.element);
        // Without a profile firstArgs would give null, and the cases that expect "none" would pass
        // for the wrong reason.
        ASSERT_NE(app->getProfile(), nullptr);
        EXPECT_EQ(describe(firstArgs(*app)), c.expected);
    }
}

TEST_F(ArgsInfoTest, WritersPutTheFieldsBackAndTheReadersAgree)
{
    // The parts are plain pieces of the written text, with the quotes included where the exact
    // value matters. An absent part such as "<memory" shows that an element without figures is
    // left out altogether, not written empty.
    const struct {
        const char* name;
        const char* className;
        const char* element;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"java figures", "JavaApp",
         R"(<java main="m" jrepath="/opt/jre"><args jvm="-Dx=1"/><memory max="512"/><classpath resource="a.jar"/></java>)",
         {"jvm=\"-Dx=1\"", "jrepath=\"/opt/jre\"", "max=\"512\"", "resource=\"a.jar\""},
         {"min=", "perm="}},
        {"kirra proxy", "KirraApp", R"(<java main="m" proxyPolicy="use_orvex_proxy"/>)", {"proxyPolicy=\"use_orvex_proxy\""},
         {"<memory"}},
        {"light flash written", "LightApp", R"(<url main="http://h/p" browser="chrome" supports="chrome,ie"/>)",
         {"browser=\"chrome\"", "supports=\"chrome,ie\"", "useFlash=\"false\""}, {}},
        {"kirra page without flash", "KirraApp", R"(<url main="http://h/p" browser="ie"/>)", {"browser=\"ie\""},
         {"useFlash"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uptr<App> app = appWith(c.className, c.element);
        // The description is taken as a string before the app is saved, so nothing the writer
        // might change in the record can reach the value compared at the end.
        const std::string before = describe(firstArgs(*app));
        const std::string text = written(*app);
        for (const std::string& part : c.present)
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        // The search covers the whole written descriptor and not just the execute element, so a
        // part listed as absent must be text that no other element there contains.
        for (const std::string& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
        uptr<UXmlDocument> document = UXmlDocument::create();
        ASSERT_TRUE(document->parse(UString(text)));
        // The app is created by its class name, as the written text must be read by the same class
        // that wrote it. The object variable keeps the ownership and the cast pointer only borrows
        // it.
        uptr<UObject> object = UClass::createObject(UString(c.className));
        auto* again = dynamic_cast<App*>(object.get());
        ASSERT_TRUE(again->load(document->getRoot()));
        // Agreement alone would not notice a field that the reader drops both times, which is why
        // the parts are also looked up in the text above.
        EXPECT_EQ(describe(firstArgs(*again)), before);
    }
}

TEST_F(ArgsInfoTest, MemoryTextsAreValidatedAndEvaluated)
{
    // The total comes first and the available memory second, which the first two cases rely on:
    // 8192 / 4 gives 2048, and 2048 - 1024 gives 1024.
    setMemory(8192, 2048);
    uptr<App> app = appWith("JavaApp", R"(<java main="m"/>)");
    auto* java = dynamic_cast<JavaApp*>(app.get());
    ASSERT_NE(java, nullptr);
    // The two answers are independent. "1024M" and "512 + 256" are refused as texts to store, yet
    // still come to 1024 and 768, while "0" and the empty text may be stored but give the
    // fallback. Placeholder names are case-sensitive, as "{totalphys}" shows.
    const struct {
        const char* text;
        bool valid;
        // With the fallback -1.
        int value;
    } cases[] = {
        {"{TotalPhys}/4", true, 2048},
        {"{AvailPhys}-1024", true, 1024},
        {"1024M", false, 1024},
        {"512 + 256", false, 768},
        {"0", true, -1},
        {"", true, -1},
        {"(1024)", true, 1024},
        {"1.5", false, 1},
        {"{totalphys}", false, -1},
        {"lots", false, -1},
        // Figures no heap option can take: valid text, but no value.
        {"{TotalPhys}/0", true, -1},
        {"99999999999", true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JavaArgsInfo::isValidMemoryText(UString(c.text)), c.valid);
        // A result of -1 is the fallback handed in here, not a computed figure. It comes back for
        // zero, for a division by zero and for 99999999999, which is beyond the 2147483647 that a
        // 32-bit int can hold.
        EXPECT_EQ(java->expandMemoryPlaceholders(UString(c.text), -1), c.value);
    }
}
