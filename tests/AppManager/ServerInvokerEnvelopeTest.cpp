/*
 * Checks how each service call turns the answer envelope into a result code, by running every call
 * in calls() against every answer variant. A call's Form picks the column of the variant table
 * that holds the expected code, and also decides whether the service's error text must be kept.
 * Each pair gets a reset peer and a new TestInvoker, so no result depends on the pair before it. A
 * new call needs only a row in calls(); a new Form also needs a column and a branch in the test's
 * selection.
 */
#include "ServiceTestSupport.h"

#include "App.h"
#include "Plugin.h"

#include <functional>

namespace {

// How a call reads the service's envelope.
enum class Form {
    Coded,      // a refusal is "errCode" (or -3), its text kept
    Noted,      // a refusal is 0, its text kept
    Quiet,      // a refusal is 0, its text dropped
    Unchecked,  // the payload is read whatever "flag" says; a refusal is 0
    Raw,        // the answer is not parsed at all
};

// The path has to be the one the call really requests, because the peer's answer or failure is
// registered under it. The name only labels a failed check.
struct Call {
    const char* name;
    const char* path;
    Form form;
    std::function<int(TestInvoker&)> run;
};

// Each entry creates its own output objects and hands back only the result code, so the payload is
// not looked at here. The arguments are placeholders such as "k" or "t".
std::vector<Call> calls()
{
    return {
        {"getAppTypeExt", "app/apptypeext.rest", Form::Coded,
         [](TestInvoker& i) { std::vector<uptr<CategoryInfo>> l; return i.getAppTypeExt(l); }},
        {"listAppByType", "app/listappbytype.rest", Form::Coded,
         [](TestInvoker& i) { std::vector<uptr<App>> l; return i.listAppByType("LIGHT", 0, 30, l); }},
        {"searchApps", "app/searchkey.rest", Form::Coded,
         [](TestInvoker& i) { std::vector<uptr<App>> l; return i.searchApps("k", l); }},
        {"listMarketAppType", "app/listmarketapptype.rest", Form::Unchecked,
         [](TestInvoker& i) {
             std::vector<uptr<App>> l;
             return i.listMarketAppType("t", ServerInvoker::getCategoryCachePath("t"), l);
         }},
        {"deleteApp", "app/delete.rest", Form::Coded, [](TestInvoker& i) { return i.deleteApp("a", "m"); }},
        {"updateAppData", "app/updateappdata.rest", Form::Coded,
         [](TestInvoker& i) { App app; return i.updateAppData(app); }},
        {"fetchDefaultEnterpriseApps", "app/fetchdefaultenapps.rest", Form::Coded,
         [](TestInvoker& i) { std::vector<UString> l; return i.fetchDefaultEnterpriseApps(l); }},
        {"getClientCustomize", "orvex/orvexcustomize.rest", Form::Noted,
         [](TestInvoker& i) { BannerConfig c; return i.getClientCustomize(c); }},
        {"getClientLogo", "orvex/orvexlogo.rest", Form::Quiet,
         [](TestInvoker& i) { UString a; return i.getClientLogo(a); }},
        {"loadAllExtPackages", "ext/loadallextpkgs.rest", Form::Coded,
         [](TestInvoker& i) { std::vector<uptr<Plugin>> l; return i.loadAllExtPackages(l); }},
        {"searchExtPackageByName", "ext/searchextpkgbyname.rest", Form::Coded,
         [](TestInvoker& i) { std::vector<uptr<Plugin>> l; return i.searchExtPackageByName("n", l); }},
        {"loadExtPackageById", "ext/loadextpkgbyid.rest", Form::Coded,
         [](TestInvoker& i) { std::vector<uptr<Plugin>> l; return i.loadExtPackageById("p", l); }},
        // A refused message call is a failure: the message store acts on a 0.
        {"fetchMessages", "message/myreceivemessages.rest", Form::Coded,
         [](TestInvoker& i) { std::vector<Message> l; return i.fetchMessages("", "", l); }},
        {"changeMessageStatus", "message/batchchangemessagestatus.rest", Form::Coded,
         [](TestInvoker& i) { return i.changeMessageStatus({}); }},
        {"deleteMessages", "message/batchdeletemessage.rest", Form::Coded,
         [](TestInvoker& i) { return i.deleteMessages({}); }},
        {"getMessageDetail", "message/messagedetail.rest", Form::Coded,
         [](TestInvoker& i) { Message m; return i.getMessageDetail("m", m); }},
        {"reportTaskResult", "message/reporttaskresult.rest", Form::Coded,
         [](TestInvoker& i) { return i.reportTaskResult("t", 1, "r"); }},
        {"checkUpdate", "update/check.rest", Form::Quiet, [](TestInvoker& i) { UString c; return i.checkUpdate(c); }},
        {"getWithSession", "forms/commit.rest", Form::Raw,
         [](TestInvoker& i) { return i.getWithSession("forms/commit.rest", "a=1"); }},
        {"getIpLabel", "user/iplabel.rest", Form::Quiet,
         [](TestInvoker& i) { std::vector<UString> l; return i.getIpLabel(l); }},
        {"searchHelp", "history/question.rest", Form::Coded,
         [](TestInvoker& i) { std::vector<uptr<HelpInfo>> l; return i.searchHelp("k", l); }},
        {"getHelpDetail", "history/detail.rest", Form::Coded,
         [](TestInvoker& i) { HelpInfo h; return i.getHelpDetail("h", h); }},
        {"getConnectUsUrl", "orvex/connectusurl.rest", Form::Quiet,
         [](TestInvoker& i) { UString a; return i.getConnectUsUrl(a); }},
        {"getTallisCSignedTicketFromOrvexServer", "user/signTallisCTicket.rest", Form::Coded,
         [](TestInvoker& i) { return i.getTallisCSignedTicketFromOrvexServer(false); }},
    };
}

} // namespace

TEST_F(ServiceTest, EachCallReadsTheEnvelopeInItsForm)
{
    // One answer variant per row, with the result of each form of reading.
    const struct {
        // In the first four rows the JSON is sound, so only Coded returns something other than 0:
        // for "errCode":"9" it gives 9, the other forms 0. Text that cannot be parsed fails in
        // every form but Raw, which never looks at it. An error status is found before any
        // reading, so even Raw returns 52.
        const char* name;
        const char* answer;   // null: the failure mode instead
        const char* failure;
        int coded, noted, quiet, unchecked, raw;
    } variants[] = {
        {"refused with a code", R"({"flag":false,"errCode":7,"errMsg":"no"})", nullptr, 7, 0, 0, 0, 0},
        {"refused with code 0", R"({"flag":false,"errCode":0,"errMsg":"no"})", nullptr, -3, 0, 0, 0, 0},
        {"refused without a flag", R"({"errMsg":"no"})", nullptr, -3, 0, 0, 0, 0},
        {"flag as the text false", R"({"flag":"false","errCode":"9","errMsg":"no"})", nullptr, 9, 0, 0, 0, 0},
        {"not JSON", nullptr, "notjson", -1, -1, -1, -1, 0},
        {"empty body", nullptr, "empty", -1, -1, -1, -1, 0},
        {"top-level array", nullptr, "array", -2, -2, -2, -2, 0},
        {"error status", nullptr, "status", 52, 52, 52, 52, 52},
    };
    for (const auto& variant : variants) {
        for (const Call& call : calls()) {
            // Removes what the previous pair registered, since the failure modes are set for all
            // servers.
            peer.command("clear");
            if (variant.answer)
                peer.answer(call.path, variant.answer);
            else
                peer.fail("*", variant.failure, std::string("path=") + call.path);
            // Needed for the error text check below: a reused invoker could still hold the "no" of
            // an earlier call.
            TestInvoker fresh;
            fresh.setCloudUrl(UString(peer.base("primary")));
            // The backup is set too. Left unset, it would be derived as a built-in address,
            // outside the peer.
            fresh.setCloudBackupUrl(UString(peer.base("backup")));
            // Whatever is not matched by name falls through to the Raw column, so a Form added
            // without a branch here would be checked as Raw.
            const int expected = call.form == Form::Coded ? variant.coded
                                 : call.form == Form::Noted ? variant.noted
                                 : call.form == Form::Quiet ? variant.quiet
                                 : call.form == Form::Unchecked ? variant.unchecked
                                                                : variant.raw;
            EXPECT_EQ(call.run(fresh), expected) << call.name << ", " << variant.name;
            // Only the rows with an answer contain an "errMsg", and only Coded and Noted keep it.
            // For the refusal with code 7, getClientCustomize (Noted) returns 0 and leaves "no",
            // while getClientLogo (Quiet) returns 0 and leaves nothing.
            const bool keepsText = variant.answer && (call.form == Form::Coded || call.form == Form::Noted);
            EXPECT_EQ(fresh.getLastErrorText(), UString(keepsText ? "no" : "")) << call.name << ", " << variant.name;
        }
    }
}
