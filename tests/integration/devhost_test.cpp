// The development host with its simulators, driven over HTTP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "devhost_process.h"
#include "scratch_root.h"

namespace {

using namespace ::testing;

// Every table names its cases by their member `name`, which is also what
// failure messages print of a case.
constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.name); };

// A host started with `args`, and with `profile` as its profile file when
// that is not empty.
std::unique_ptr<DevhostProcess> Start(std::vector<const char*> args, const std::string& profile)
{
    const std::string path = "/tmp/ispiaas-profile-" + std::to_string(getpid());
    if (!profile.empty()) {
        std::ofstream(path) << profile;
        args.insert(args.end(), {"--profile", path.c_str()});
    }
    auto host = std::make_unique<DevhostProcess>(args);
    unlink(path.c_str());
    return host;
}

class Devhost : public Test {
protected:
    void SetUp() override
    {
        host_ = Start({}, "");
        if (host_->ExitStatus() == kDevhostUnsupported) {
            GTEST_SKIP() << "the machine does not let the host run: " << host_->Output();
        }
        ASSERT_TRUE(host_->Serving()) << "exit " << host_->ExitStatus() << ": " << host_->Output();
    }

    HttpResult Call(const std::string& method, const std::string& target, const std::string& body = "") const
    {
        return host_->Request(method, target, body, credentials_);
    }

    // A value of a JSON answer that must have come with status 200.
    std::string Value(const std::string& method, const std::string& target, const std::string& pointer,
                      const std::string& body = "") const
    {
        const HttpResult r = Call(method, target, body);
        EXPECT_EQ(r.status, 200) << method << " " << target << ": " << r.body;
        return JsonAt(r.body, pointer);
    }

    // The module's log lines and the simulators' journal, each entry as the
    // values of `fields` (entries without them left out).
    std::vector<std::string> Log(const std::vector<std::string>& fields = {"/text"}) const
    {
        return JsonRows(Call("GET", "/_sim/log").body, "/lines", fields);
    }
    std::vector<std::string> Journal(const std::vector<std::string>& fields = {}) const
    {
        return JsonRows(Call("GET", "/_sim/journal").body, "/entries", fields);
    }

    std::unique_ptr<DevhostProcess> host_;
    std::vector<std::string> credentials_;  // header lines every Call() sends
};

// ---- every resource: its GET, and its PUT's effect seen on the device ------

struct ResourceCase {
    const char* name;
    const char* query;
    const char* member;  // a JSON pointer into the GET's answer and its value; null: no GET
    const char* value;
    const char* putBody = nullptr;  // null: no PUT
    const char* device = nullptr;   // the device route the PUT changes, the field and its value after
    const char* field = nullptr;
    const char* fieldValue = nullptr;
    const char* thermalFirst = nullptr;  // a Thermal PUT made first, which a reset must undo
    friend std::ostream& operator<<(std::ostream& os, const ResourceCase& c) { return os << c.name; }
};

const ResourceCase kResourceCases[] = {
    {"FakeRatio", "", "/fakeRatio", "0.25"},
    {"Capability", "?ChannelId=101", "/sensorInfos/scale/width", "2592.0"},
    {"AfStatus", "?ChannelId=101", "/horDegree", "92.5"},
    {"AfPlanePoint", "?ChannelId=101", "/planePoints/1/planePointX", "1944",
     R"({"PointMax": 3, "planePoints": [{"planePointX": 10, "planePointY": 20}]})", "/_sim/isp/17/0",
     "/autofocus/planePoints/0/y", "20"},
    {"Thermal", "?ChannelId=102", "/basicData/brightness", "50",
     R"({"basicData": {"brightness": 60}, "fakeColorData": {"colorBar": 1}})", "/_sim/isp/25/2", "/thermal/colorBar",
     "1"},
    {"Awb", "?ChannelId=101", "/regionAwbAttr/roiWeightArray",
     "\"1111111111111111111111111111111111111111111111111111111111111111\"",
     R"({"regionAwbAttr": {"roiWeightArray": "111111111111222"}})", "/_sim/control/3231", "/roiWeightArray",
     "\"111111111111222\""},
    {"ExtreColor", "?ChannelId=101", "/fusionStrength", "50", R"({"fusionStrength": 70})", "/_sim/control/3229",
     "/fusionStrength", "70"},
    {"AEExpLock", "?ChannelId=102", nullptr, nullptr, R"({"enable": true})", "/_sim/isp/16/1", "/exposureLock", "1"},
    {"RestoreDefaultParams", "", nullptr, nullptr, "", "/_sim/isp/25/2", "/thermal/brightness", "50",
     R"({"basicData": {"brightness": 60}})"},
    {"ResetThermal", "?ChannelId=102", nullptr, nullptr, "", "/_sim/isp/25/2", "/thermal/afSpeed", "3",
     R"({"thermalAfData": {"afSpeed": 9}})"},
    // The resets carry the control process's configuration into the device.
    {"ResetFogAdapt", "?ChannelId=101", nullptr, nullptr, "", "/_sim/isp/7/0", "/fogState", "2"},
    {"ResetSpeedAdapt", "?ChannelId=101", nullptr, nullptr, "", "/_sim/control/3210", "/speedSet", "6"},
    {"ResetBackLightAdapt", "?ChannelId=102", nullptr, nullptr, "", "/_sim/isp/6/1", "/backlightState", "3"},
};

class ResourceExchange : public Devhost, public WithParamInterface<ResourceCase> {};

TEST_P(ResourceExchange, GetAnswersFromTheProfileAndPutReachesTheDevice)
{
    const ResourceCase& c = GetParam();
    const std::string target = std::string("/api/isp/") + c.name + c.query;
    if (c.member != nullptr) {
        EXPECT_EQ(Value("GET", target, c.member), c.value);
    }
    if (c.thermalFirst != nullptr) {
        ASSERT_EQ(Call("PUT", "/api/isp/Thermal?ChannelId=102", c.thermalFirst).status, 200);
    }
    if (c.putBody != nullptr) {
        EXPECT_EQ(Value("PUT", target, "/ResponseStatus/StatusCode", c.putBody), "0");
        EXPECT_EQ(Value("GET", c.device, std::string("/fields") + c.field), c.fieldValue);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryResource, ResourceExchange, ValuesIn(kResourceCases), kCaseName);

// ---- requests refused by the host or the module, or met by a fault of a
// ---- service: the answer, the device left as it was, what the module logged

struct FailureCase {
    const char* name;
    const char* method = "GET";
    std::string target = "";
    std::string body = "";
    int status = 0;
    const char* code = nullptr;    // the module's StatusCode; null: the host refuses and calls no stage
    const char* device = nullptr;  // a device route that must be left as it was
    const char* fault = nullptr;   // armed before the request; once cleared, the request succeeds
    const char* logged = nullptr;  // a text of the module's log
    std::string raw = "";          // sent as it is instead of method, target and body
    bool clearedByReset = false;   // the fault is cleared by POST /_sim/reset, not DELETE /_sim/faults
    bool lastAnswer = false;       // `raw` holds two requests: the second's answer is the one checked
    friend std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }
};

// A request head of exactly `size` bytes: `start` (its request line and
// header lines), a filler header, the empty line; then `body`.
std::string HeadOfSize(const std::string& start, size_t size, const std::string& body = "")
{
    const std::string filler = "X-Filler: ";
    return start + filler + std::string(size - start.size() - filler.size() - 4, 'f') + "\r\n\r\n" + body;
}

constexpr size_t kHeadLimit = 16 * 1024;
const std::string kExposureLockHead =
    "PUT /api/isp/AEExpLock?ChannelId=101 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
    "Content-Length: 16\r\n";

const FailureCase kFailureCases[] = {
    {"UnknownResource", "GET", "/api/isp/Nothing?ChannelId=101", "", 404},
    {"OutsideTheApi", "GET", "/index.html", "", 404},
    {"ConsoleFileOutsideItsFolder", "GET", "/console/../CMakeLists.txt", "", 404},
    {"ConsoleFileInASubfolder", "GET", "/console/sub/api.js", "", 404},
    {"ConsoleFileOfAnUnservedKind", "GET", "/console/index.htm", "", 404},
    {"PostToAResource", "POST", "/api/isp/Thermal?ChannelId=102", "{}", 405},
    {"GetOfAReset", "GET", "/api/isp/ResetThermal?ChannelId=102", "", 405},
    {"PutOfAGetOnlyResource", "PUT", "/api/isp/FakeRatio", "{}", 405},
    {"PutOfTheApiDocument", "PUT", "/openapi.json", "{}", 405},
    {"BodyOverTheLimit", "PUT", "/api/isp/Thermal?ChannelId=102", std::string(64 * 1024 + 1, ' '), 413},
    {"TargetOverTheUrlField", "GET", "/api/isp/Thermal?ChannelId=102&" + std::string(1100, 'x'), "", 414},
    // Eleven '1' over the whole current text (a shorter text would keep the
    // current one's tail, whose '1' count too).
    {"AwbWithElevenOnes", "PUT", "/api/isp/Awb?ChannelId=101",
     R"({"regionAwbAttr": {"roiWeightArray": "1111111111100000000000000000000000000000000000000000000000000000"}})",
     400, "4", "/_sim/control/3231"},
    {"ThermalCorrectionTime", "PUT", "/api/isp/Thermal?ChannelId=102",
     R"({"correctData": {"autoModeData": {"correctTime": 7}}})", 400, "4", "/_sim/isp/25/2"},
    {"ThermalOnAnotherChannel", "PUT", "/api/isp/Thermal?ChannelId=101", R"({"basicData": {"brightness": 1}})", 400,
     "-1", "/_sim/isp/25/2"},
    {"PlanePointAsText", "PUT", "/api/isp/AfPlanePoint?ChannelId=101", R"({"PointMax": "three"})", 400, "4",
     "/_sim/isp/17/0"},
    {"FusionStrengthAsText", "PUT", "/api/isp/ExtreColor?ChannelId=101", R"({"fusionStrength": "strong"})", 400, "4",
     "/_sim/control/3229"},
    {"ExposureLockNotJson", "PUT", "/api/isp/AEExpLock?ChannelId=101", "{enable", 400, "4", "/_sim/isp/16/0"},
    {"ServiceStatus", "GET", "/api/isp/FakeRatio", "", 500, "1", nullptr,
     R"({"command": 28, "kind": "status", "status": 404})", "[KXAPI]:wiro_code failed"},
    {"ShortContent", "GET", "/api/isp/AfStatus?ChannelId=101", "", 500, "1", nullptr,
     R"({"command": 17, "kind": "shortContent", "length": 100})", "[KXAPI]:wiro_content_copy failed"},
    {"SendFailure", "GET", "/api/isp/Thermal?ChannelId=102", "", 500, "1", nullptr,
     R"({"command": 25, "channel": 2, "kind": "sendFailure"})", "[KXAPI]:wiro_message_sendfd_timeout failed"},
    // A delay within the module's time-out only slows the request down.
    {"DelayWithinTheTimeOut", "PUT", "/api/isp/AEExpLock?ChannelId=101", R"({"enable": true})", 200, "0", nullptr,
     R"({"command": 16, "kind": "delay", "ms": 200})"},
    {"CommandResult", "GET", "/api/isp/ExtreColor?ChannelId=101", "", 500, "5", nullptr,
     R"({"command": 3229, "kind": "result", "result": 5})", "sendCmd[3229] recvMsg[3229] Result[5]"},
    {"ControlProcessDown", "GET", "/api/isp/Awb?ChannelId=101", "", 500, "1", nullptr, R"({"kind": "down"})",
     "[KXAPI]:Send SynUnixMsg for Getting cmd[3231] failed"},
    {"ControlSendFailure", "PUT", "/api/isp/ResetSpeedAdapt?ChannelId=101", "", 500, "1", "/_sim/control/3210",
     R"({"command": 3213, "kind": "sendFailure"})", "[KXAPI]:Send SynUnixMsg for Getting cmd[3213] failed"},
    // A reset answers once the control process serves again.
    {"ControlProcessDownUntilReset", "GET", "/api/isp/Awb?ChannelId=101", "", 500, "1", nullptr, R"({"kind": "down"})",
     "[KXAPI]:Send SynUnixMsg for Getting cmd[3231] failed", "", true},
    // What libmicrohttpd would answer with its own page, refused by the host.
    {.name = "UnsupportedHttpVersion",
     .status = 505,
     .raw = "GET /api/isp/FakeRatio HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n"},
    {.name = "RequestLineWithoutVersion", .status = 400, .raw = "GET /api/isp/FakeRatio\r\nHost: 127.0.0.1\r\n\r\n"},
    {.name = "HeaderLineWithoutColon",
     .status = 400,
     .raw = "GET /api/isp/FakeRatio HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n"},
    {.name = "ContentLengthNotANumber",
     .status = 400,
     .raw = "PUT /api/isp/AEExpLock?ChannelId=101 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1x\r\n\r\n"},
    {.name = "HeadOnePastTheLimit",
     .status = 431,
     .raw = HeadOfSize(kExposureLockHead, kHeadLimit + 1, R"({"enable": true})")},
    {.name = "HeadOfAHundredKilobytes",
     .status = 431,
     .raw = HeadOfSize("GET /api/isp/FakeRatio HTTP/1.1\r\nHost: 127.0.0.1\r\n", 100 * 1024)},
    {.name = "HeadAtTheLimit",
     .status = 200,
     .code = "0",
     .raw = HeadOfSize(kExposureLockHead, kHeadLimit, R"({"enable": true})")},
    // A body's framing the host does not take.
    {.name = "ContentLengthPastAnyInteger",
     .status = 413,
     .raw = "PUT /api/isp/AEExpLock?ChannelId=101 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Length: 18446744073709551616\r\n\r\n"},
    {.name = "ContentLengthOnePastTheBodyLimit",
     .status = 413,
     .raw = "PUT /api/isp/AEExpLock?ChannelId=101 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 65537\r\n\r\n"},
    {.name = "TwoDifferentContentLengths",
     .status = 400,
     .device = "/_sim/isp/16/0",
     .raw = "PUT /api/isp/AEExpLock?ChannelId=101 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16\r\n"
            "Content-Length: 17\r\n\r\n{\"enable\": true} "},
    {.name = "ContentLengthBesideChunked",
     .status = 400,
     .raw = "PUT /api/isp/AEExpLock?ChannelId=101 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
            "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
    {.name = "ChunkedUnderGzip",
     .status = 501,
     .raw = "PUT /api/isp/AEExpLock?ChannelId=101 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"},
    // Requests under a name that is not the host's (DNS rebinding), or from
    // a page of another origin.
    {.name = "HostOfAnotherName",
     .status = 421,
     .raw = "GET /_sim/journal HTTP/1.1\r\nHost: attacker.example\r\nConnection: close\r\n\r\n"},
    {.name = "HostOnAnotherPort",
     .status = 421,
     .raw = "GET /_sim/journal HTTP/1.1\r\nHost: localhost:1\r\nConnection: close\r\n\r\n"},
    {.name = "NoHost", .status = 400, .raw = "GET /_sim/journal HTTP/1.1\r\nConnection: close\r\n\r\n"},
    {.name = "TwoHosts",
     .status = 400,
     .raw = "GET /_sim/journal HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: attacker.example\r\nConnection: close\r\n\r\n"},
    {.name = "PutFromAnotherOrigin",
     .status = 403,
     .device = "/_sim/control/3229",
     .raw = "PUT /api/isp/ExtreColor?ChannelId=101 HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://attacker.test\r\n"
            "Content-Length: 22\r\nConnection: close\r\n\r\n{\"fusionStrength\": 71}"},
    {.name = "FaultFromASameSitePage",
     .status = 403,
     .raw = "POST /_sim/faults HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: same-site\r\nContent-Type: text/plain\r\n"
            "Content-Length: 15\r\nConnection: close\r\n\r\n{\"kind\":\"down\"}"},
    {.name = "ResetFromAnOpaqueOrigin",
     .status = 403,
     .raw = "POST /_sim/reset HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: null\r\nConnection: close\r\n\r\n"},
    // A later request of a kept-alive connection meets the same rules.
    {.name = "LaterRequestFromAnotherOrigin",
     .status = 403,
     .device = "/_sim/control/3229",
     .raw = "GET /openapi.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
            "PUT /api/isp/ExtreColor?ChannelId=101 HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1:1\r\n"
            "Content-Length: 22\r\nConnection: close\r\n\r\n{\"fusionStrength\": 72}",
     .lastAnswer = true},
    // Numbers past their field, which the simulators once cut to 32 bits.
    {"CommandPast32Bits", "GET", "/_sim/isp/4294967324/0", "", 404},
    {"ChannelPast32Bits", "GET", "/_sim/isp/28/4294967296", "", 404},
    {"FaultCommandPast32Bits", "POST", "/_sim/faults", R"({"command": 4294967324, "kind": "noAnswer"})", 400},
    {"FaultChannelPast32Bits", "POST", "/_sim/faults",
     R"({"command": 25, "channel": 4294967298, "kind": "status", "status": 404})", 400},
    {"FaultStatusPast16Bits", "POST", "/_sim/faults", R"({"command": 28, "kind": "status", "status": 65536})", 400},
};

class FailedRequest : public Devhost, public WithParamInterface<FailureCase> {};

TEST_P(FailedRequest, AnswersAsDueAndLeavesTheDeviceAsItWas)
{
    const FailureCase& c = GetParam();
    const std::string before = c.device != nullptr ? Call("GET", c.device).body : "";
    if (c.fault != nullptr) {
        ASSERT_EQ(Call("POST", "/_sim/faults", c.fault).status, 201);
    }
    const HttpResult r = c.raw.empty() ? Call(c.method, c.target, c.body) : host_->Exchange(c.raw, c.lastAnswer);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.code != nullptr) {
        EXPECT_EQ(JsonAt(r.body, "/ResponseStatus/StatusCode"), c.code) << r.body;
    } else {
        EXPECT_EQ(JsonAt(r.body, "/error/status"), std::to_string(c.status)) << r.body;
        EXPECT_THAT(Journal(), IsEmpty());
        EXPECT_THAT(Log(), IsEmpty());
    }
    if (c.device != nullptr) {
        EXPECT_EQ(Call("GET", c.device).body, before);
    }
    if (c.logged != nullptr) {
        EXPECT_THAT(Log(), Contains(HasSubstr(c.logged)));
    }
    if (c.fault != nullptr) {
        ASSERT_EQ(c.clearedByReset ? Call("POST", "/_sim/reset").status : Call("DELETE", "/_sim/faults").status, 200);
        EXPECT_EQ(Call(c.method, c.target, c.body).status, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedRequest, ValuesIn(kFailureCases), kCaseName);

// The module waits 15000 ms for a reply: this is the one case that waits.
TEST_F(Devhost, ServiceWithoutAnswerFailsAtTheModulesTimeOut)
{
    ASSERT_EQ(Call("POST", "/_sim/faults", R"({"command": 28, "kind": "noAnswer"})").status, 201);
    EXPECT_EQ(Call("GET", "/api/isp/FakeRatio").status, 500);
    EXPECT_THAT(Log(), Contains(AllOf(HasSubstr("[KXAPI]:wiro_message_recvfd_timeout failed,fd:"),
                                      HasSubstr(",err:" + std::to_string(ETIMEDOUT) + ","))));
}

// SIGTERM ends the host and both simulators at once while each service holds
// an exchange for a fault.
TEST_F(Devhost, StopsAtOnceWhileExchangesAreHeld)
{
    ASSERT_EQ(Call("POST", "/_sim/faults", R"({"command": 28, "kind": "noAnswer"})").status, 201);
    ASSERT_EQ(Call("POST", "/_sim/faults", R"({"command": 3229, "kind": "noAnswer"})").status, 201);
    std::vector<std::jthread> held;
    for (const char* target : {"/api/isp/FakeRatio", "/api/isp/ExtreColor?ChannelId=101"}) {
        held.emplace_back([this, target] { Call("GET", target); });
    }
    while (Journal().size() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(host_->Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
}

// ---- inspection routes -----------------------------------------------------

TEST_F(Devhost, BlockSetThroughTheInspectionRouteIsWhatTheModuleReads)
{
    std::string hex = Value("GET", "/_sim/isp/28/0", "/hex");
    // 1.5 as a little-endian double at byte 200, after the opening quote.
    hex.replace(1 + 400, 16, "000000000000f83f");
    EXPECT_EQ(Call("PUT", "/_sim/isp/28/0", R"({"hex": )" + hex + "}").status, 200);
    EXPECT_EQ(Value("GET", "/api/isp/FakeRatio", "/fakeRatio"), "1.5");
    EXPECT_EQ(Call("PUT", "/_sim/isp/28/0", R"({"hex": "00"})").status, 400);
    EXPECT_EQ(Call("GET", "/_sim/isp/28/9").status, 404);
}

TEST_F(Devhost, JournalAndLogShowAResetInOrder)
{
    ASSERT_EQ(Call("PUT", "/api/isp/ResetFogAdapt?ChannelId=101").status, 200);
    EXPECT_THAT(Journal({"/service", "/command", "/channel"}),
                ElementsAre("\"control\" 3213 101", "\"isp\" 7 0", "\"isp\" 7 0"));
    // The operation log: channel 2 then 1, each in both languages, naming the client.
    EXPECT_THAT(Log({"/channel", "/lang"}), ElementsAre("2 \"en\"", "2 \"cn\"", "1 \"en\"", "1 \"cn\""));
    EXPECT_THAT(Log({"/lang", "/text"}), Each(HasSubstr(" \"admin[127.0.0.1:")));

    ASSERT_EQ(Call("POST", "/_sim/reset").status, 200);
    EXPECT_THAT(Journal(), IsEmpty());
    EXPECT_THAT(Log(), IsEmpty());
    EXPECT_EQ(Value("GET", "/_sim/isp/7/0", "/fields/fogState"), "1");
}

// ---- the journal and the log: bounded, read whole or after a number ----------

struct WatchCase {
    const char* name;
    std::vector<const char*> args;  // the host's options
    const char* route;
    const char* list;    // the member holding the entries
    const char* target;  // a GET that adds entries
    size_t perRequest;   // how many it adds
    size_t requests;     // how many are made after the first
    size_t keep;         // the bound
    friend std::ostream& operator<<(std::ostream& os, const WatchCase& c) { return os << c.name; }
};

const WatchCase kWatchCases[] = {
    // Per GET: one read of the control process; a diagnostic and four
    // operation-log lines.
    {"JournalOverItsBound",
     {"--journal-keep", "5"},
     "/_sim/journal",
     "/entries",
     "/api/isp/ExtreColor?ChannelId=101",
     1,
     6,
     5},
    {"LogOverItsBound", {"--log-keep", "7"}, "/_sim/log", "/lines", "/api/isp/ExtreColor?ChannelId=101", 5, 2, 7},
    // More than a frame's 1 MiB of journal, within the default bound: such a
    // read once ended the ISP service simulator and the host.
    {"JournalOverAFrame", {}, "/_sim/journal", "/entries", "/api/isp/AfPlanePoint?ChannelId=101", 1, 240, 2000},
    {"FullLog", {"--log-keep", "300"}, "/_sim/log", "/lines", "/api/isp/AfPlanePoint?ChannelId=101", 4, 80, 300},
};

class WatchedRecord : public Devhost, public WithParamInterface<WatchCase> {
protected:
    std::vector<std::string> SeqsAfter(const std::string& since) const
    {
        const HttpResult r = Call("GET", std::string(GetParam().route) + "?since=" + since);
        EXPECT_EQ(r.status, 200) << r.body;
        return JsonRows(r.body, GetParam().list, {"/seq"});
    }
};

std::vector<std::string> Numbers(size_t from, size_t to)
{
    std::vector<std::string> numbers;
    for (size_t n = from; n <= to; n++) {
        numbers.push_back(std::to_string(n));
    }
    return numbers;
}

TEST_P(WatchedRecord, KeepsItsBoundAndAnswersWhatCameAfterANumber)
{
    const WatchCase& c = GetParam();
    host_ = Start(c.args, "");
    ASSERT_TRUE(host_->Serving()) << host_->Output();
    EXPECT_EQ(Value("GET", c.route, "/last"), "0");
    ASSERT_EQ(Call("GET", c.target).status, 200);
    const std::string first = Value("GET", c.route, "/last");
    EXPECT_EQ(first, std::to_string(c.perRequest));
    EXPECT_THAT(SeqsAfter(first), IsEmpty());

    for (size_t i = 0; i < c.requests; i++) {
        ASSERT_EQ(Call("GET", c.target).status, 200);
    }
    const size_t total = c.perRequest * (c.requests + 1);
    const HttpResult all = Call("GET", c.route);
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(JsonAt(all.body, "/last"), std::to_string(total));
    EXPECT_EQ(JsonAt(all.body, "/dropped"), std::to_string(total > c.keep ? total - c.keep : 0));
    EXPECT_EQ(JsonRows(all.body, c.list, {"/seq"}), Numbers(total > c.keep ? total - c.keep + 1 : 1, total));
    EXPECT_EQ(SeqsAfter(first), Numbers(std::max(std::stoul(first), total - std::min(total, c.keep)) + 1, total));
    EXPECT_EQ(SeqsAfter(std::to_string(total - 2)), Numbers(total - 1, total));
    EXPECT_THAT(SeqsAfter(std::to_string(total)), IsEmpty());
    EXPECT_THAT(SeqsAfter("9223372036854775807"), IsEmpty());  // every number up to 2^63-1

    // Every process still runs and serves.
    const std::string pid = std::to_string(host_->Pid());
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    const std::vector<pid_t> simulators{std::istream_iterator<pid_t>(children), {}};
    EXPECT_EQ(simulators.size(), 2u);
    EXPECT_EQ(Call("GET", c.target).status, 200);

    for (const char* since : {"-1", "x", "", "9223372036854775808", "99999999999999999999"}) {
        const HttpResult bad = Call("GET", std::string(c.route) + "?since=" + since);
        EXPECT_EQ(bad.status, 400) << since;
        EXPECT_EQ(JsonAt(bad.body, "/error/status"), "400") << since;
    }
}

INSTANTIATE_TEST_SUITE_P(JournalAndLog, WatchedRecord, ValuesIn(kWatchCases), kCaseName);

// ---- concurrency -----------------------------------------------------------

TEST_F(Devhost, ConcurrentClientsGetConsistentAnswers)
{
    const std::string thermal = Call("GET", "/api/isp/Thermal?ChannelId=102").body;
    const std::string status = Call("GET", "/api/isp/AfStatus?ChannelId=101").body;
    constexpr int kClients = 8;
    constexpr int kRounds = 10;
    std::atomic<int> mismatches{0};
    std::vector<std::jthread> clients;
    for (int t = 0; t < kClients; t++) {
        clients.emplace_back([&, t] {
            for (int i = 0; i < kRounds; i++) {
                const HttpResult put = Call("PUT", "/api/isp/ExtreColor?ChannelId=101",
                                            "{\"fusionStrength\": " + std::to_string(100 + t) + "}");
                mismatches += put.status != 200;
                mismatches += Call("GET", "/api/isp/Thermal?ChannelId=102").body != thermal;
                mismatches += Call("GET", "/api/isp/AfStatus?ChannelId=101").body != status;
            }
        });
    }
    clients.clear();  // joins them
    EXPECT_EQ(mismatches, 0);
    const int strength = std::stoi(Value("GET", "/api/isp/ExtreColor?ChannelId=101", "/fusionStrength"));
    EXPECT_GE(strength, 100);
    EXPECT_LT(strength, 100 + kClients);
    // Each PUT is a read and a write of the control process, each GET one read.
    EXPECT_EQ(Journal().size(), 2u + kClients * kRounds * 4 + 1);
}

// ---- access beyond loopback ------------------------------------------------

// A token given with --token: exactly the shortest the host takes.
const std::string kGivenToken = "given-token_0.~9";

struct AccessCase {
    const char* name;
    std::vector<const char*> args;  // after "--listen 0.0.0.0:0"
    const char* method;
    std::string target;      // "{token}" stands for the host's token, "{port}" for its port, here and below
    std::string credential;  // header lines; empty: none
    int status;
    const char* banner = "/?token=";  // what the banner says
    friend std::ostream& operator<<(std::ostream& os, const AccessCase& c) { return os << c.name; }
};

const char kPutTarget[] = "/api/isp/ExtreColor?ChannelId=101";

const AccessCase kAccessCases[] = {
    {"NoToken", {}, "PUT", kPutTarget, "", 401},
    {"SimRouteWithoutToken", {}, "POST", "/_sim/faults", "", 401},
    {"WrongBearer", {}, "PUT", kPutTarget, "Authorization: Bearer not-the-token-of-this-host", 401},
    {"TokenInAnotherScheme", {}, "PUT", kPutTarget, "Authorization: Basic {token}", 401},
    {"Bearer", {}, "PUT", kPutTarget, "Authorization: Bearer {token}", 200},
    {"BearerInLowerCase", {}, "PUT", kPutTarget, "Authorization: bearer {token}", 200},
    {"SimRouteWithBearer", {}, "POST", "/_sim/faults", "Authorization: Bearer {token}", 201},
    {"Cookie", {}, "PUT", kPutTarget, "Cookie: ispiaas-token-{port}={token}", 200},
    {"CookieOfAnotherPort", {}, "PUT", kPutTarget, "Cookie: ispiaas-token-1={token}", 401},
    {"WrongCookie", {}, "PUT", kPutTarget, "Cookie: ispiaas-token-{port}=not-the-token-of-this-host", 401},
    {"QueryTokenOfAGet", {}, "GET", "/?token={token}", "", 303},
    {"WrongQueryToken", {}, "GET", "/?token=not-the-token-of-this-host", "", 401},
    // A token in the query would reach the module's log lines with the target.
    {"QueryTokenOfAPut", {}, "PUT", std::string(kPutTarget) + "&token={token}", "", 401},
    {"GivenToken", {"--token", kGivenToken.c_str()}, "PUT", kPutTarget, "Authorization: Bearer " + kGivenToken, 200},
    {"LastCharacterDiffers",
     {"--token", kGivenToken.c_str()},
     "PUT",
     kPutTarget,
     "Authorization: Bearer " + kGivenToken.substr(0, kGivenToken.size() - 1) + "8",
     401},
    {"OneCharacterLonger",
     {"--token", kGivenToken.c_str()},
     "PUT",
     kPutTarget,
     "Authorization: Bearer " + kGivenToken + "9",
     401},
    {"GivenTokenOnLoopback", {"--listen", "127.0.0.1:0", "--token", kGivenToken.c_str()}, "PUT", kPutTarget, "", 401},
    {"NoTokenOption", {"--no-token"}, "PUT", kPutTarget, "", 200, "warning: --no-token: open to the network"},
    // A page on another port of the same name carries the cookie too.
    {"CookieFromAPageOnAnotherPort",
     {},
     "PUT",
     kPutTarget,
     "Cookie: ispiaas-token-{port}={token}\r\nOrigin: http://127.0.0.1:1",
     403},
    {"CookieFromTheHostsOwnPage",
     {},
     "PUT",
     kPutTarget,
     "Cookie: ispiaas-token-{port}={token}\r\nOrigin: http://camera.lab:{port}\r\nHost: camera.lab:{port}",
     421},
    {"AllowedName",
     {"--allow-host", "camera.lab"},
     "PUT",
     kPutTarget,
     "Cookie: ispiaas-token-{port}={token}\r\nOrigin: http://Camera.Lab:{port}\r\nHost: Camera.Lab:{port}",
     200},
    {"AllowedNameOnAForwardedPort",
     {"--allow-host", "camera.lab:8443"},
     "PUT",
     kPutTarget,
     "Authorization: Bearer {token}\r\nHost: camera.lab:8443",
     200},
    {"AllowedNameOnAnotherPort",
     {"--allow-host", "camera.lab:8443"},
     "PUT",
     kPutTarget,
     "Authorization: Bearer {token}\r\nHost: camera.lab:8444",
     421},
};

std::string WithHost(std::string text, const std::string& token, unsigned short port)
{
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"{token}", token}, {"{port}", std::to_string(port)}}) {
        for (size_t at; (at = text.find(name)) != std::string::npos;) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

class BeyondLoopback : public Devhost {
protected:
    // Starts the host beyond loopback; the fixture's calls carry its token.
    void StartBeyondLoopback(std::vector<const char*> args)
    {
        args.insert(args.begin(), {"--listen", "0.0.0.0:0"});
        host_ = Start(args, "");
        ASSERT_TRUE(host_->Serving()) << host_->Output();
        const size_t at = host_->Output().find("?token=");
        token_ = at == std::string::npos ? "" : host_->Output().substr(at + 7, host_->Output().find(' ', at) - at - 7);
        if (!token_.empty()) {
            credentials_ = {"Authorization: Bearer " + token_};
        }
    }
    std::string token_;
};

class Access : public BeyondLoopback, public WithParamInterface<AccessCase> {};

TEST_P(Access, TakesRequestsWithTheHostsTokenOnly)
{
    const AccessCase& c = GetParam();
    StartBeyondLoopback(c.args);
    EXPECT_THAT(host_->Output(), HasSubstr(c.banner));
    // What a request that reaches the module or a simulator changes.
    const auto reachable = [this] { return Call("GET", "/_sim/faults").body + Call("GET", "/_sim/journal").body; };
    const std::string before = reachable();
    const std::string body = c.method == std::string("POST") ? R"({"command": 28, "kind": "status", "status": 404})"
                                                             : R"({"fusionStrength": 70})";
    const std::string credential = WithHost(c.credential, token_, host_->Port());
    const HttpResult r = host_->Request(c.method, WithHost(c.target, token_, host_->Port()), body,
                                        credential.empty() ? std::vector<std::string>{} : std::vector{credential});
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(JsonAt(r.body, "/error/status"), c.status < 400 ? "<missing>" : std::to_string(c.status)) << r.body;
    if (c.status == 401) {
        EXPECT_EQ(r.Header("WWW-Authenticate"), "Bearer");
    }
    const bool reached = c.status == 200 || c.status == 201;
    EXPECT_EQ(reachable() != before, reached);
    if (!reached) {
        EXPECT_THAT(Log(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(BeyondLoopback, Access, ValuesIn(kAccessCases), kCaseName);

// A browser opens the banner's URL: the answer sets the cookie and sends it on
// to a path of this host without the token, which the log never prints, nor
// any control byte a client sent.
TEST_F(Access, BannerUrlSetsTheCookieThatLaterRequestsCarry)
{
    const std::string log = "/tmp/ispiaas-access-log-" + std::to_string(getpid());
    StartBeyondLoopback({"--log", log.c_str()});
    ASSERT_EQ(token_.size(), 43u) << host_->Output();
    credentials_.clear();
    const HttpResult first = Call("GET", "/api/isp/Capability?ChannelId=101&token=" + token_);
    EXPECT_EQ(first.status, 303);
    EXPECT_EQ(first.Header("Location"), "/api/isp/Capability?ChannelId=101");
    const std::string cookie = "ispiaas-token-" + std::to_string(host_->Port()) + "=" + token_;
    EXPECT_EQ(first.Header("Set-Cookie"), cookie + "; HttpOnly; SameSite=Strict; Path=/");
    EXPECT_THAT(Journal(), IsEmpty());
    EXPECT_EQ(Call("GET", "/?token=" + token_).Header("Location"), "/");
    EXPECT_EQ(Call("GET", "//other.example/x?token=" + token_).Header("Location"), "/other.example/x");
    EXPECT_EQ(Call("GET", "/\\other.example/x?token=" + token_).Header("Location"), "/other.example/x");
    EXPECT_EQ(host_->Exchange("GET /?token=" + token_ + " HTTP/1.2\r\nHost: 127.0.0.1\r\n\r\n").status, 505);
    EXPECT_EQ(host_->Exchange("GET /x?token=" + token_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\nBad\r\n\r\n").status, 400);
    const std::string retitle =
        "/api/isp/\x1b]0;pwned\x07\x1b[2J\xc2\x9b"
        "2J";
    EXPECT_EQ(host_->Exchange("GET " + retitle + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 401);

    credentials_ = {"Cookie: " + cookie};
    EXPECT_EQ(Call("GET", first.Header("Location")).status, 200);
    host_->Stop();
    std::ifstream in(log);
    const std::string printed{std::istreambuf_iterator<char>(in), {}};
    unlink(log.c_str());
    EXPECT_THAT(printed, HasSubstr("host  GET /api/isp/Capability?ChannelId=101&token=*** -> 303"));
    EXPECT_THAT(printed, Not(HasSubstr(token_)));
    EXPECT_THAT(printed, HasSubstr("GET /api/isp/\\x1b]0;pwned\\x07\\x1b[2J\\xc2\\x9b2J -> 401"));
    for (const char control : {'\x1b', '\x07', '\r'}) {
        EXPECT_EQ(printed.find(control), std::string::npos) << int{control};
    }
}

// ---- the way in for a browser ----------------------------------------------

// What Chromium sends with a page load.
const char kBrowserAccept[] =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8";

struct WayInCase {
    const char* name;
    std::string target;
    std::vector<std::string> headers;  // "{port}" stands for the host's port
    int status;
    const char* contentType;
    const char* says;  // in the body; the HTML page's reason, or "" for the JSON refusal
    friend std::ostream& operator<<(std::ostream& os, const WayInCase& c) { return os << c.name; }
};

const WayInCase kWayInCases[] = {
    {"PageLoad",
     "/",
     {kBrowserAccept},
     401,
     "text/html; charset=utf-8",
     "This host takes requests with its access token only."},
    {"PageLoadWithTheCookieOfAnEarlierToken",
     "/",
     {kBrowserAccept, "Cookie: ispiaas-token-{port}=the-token-of-an-earlier-run"},
     401,
     "text/html; charset=utf-8",
     "This browser holds a token that this host no longer takes"},
    {"PageLoadWithAWrongQueryToken",
     "/?token=not-the-token-of-this-host",
     {kBrowserAccept},
     401,
     "text/html; charset=utf-8",
     "The token in the address is not this host's"},
    {"ConsoleFileLoadedAsAPage",
     "/console/index.html",
     {kBrowserAccept},
     401,
     "text/html; charset=utf-8",
     "This host takes requests with its access token only."},
    {"HtmlAndJsonAlike",
     "/",
     {"Accept: application/json, text/html"},
     401,
     "text/html; charset=utf-8",
     "This host takes requests with its access token only."},
    {"ScriptTakingAnything", "/", {"Accept: */*"}, 401, "application/json", ""},
    {"JsonPreferred", "/", {"Accept: text/html;q=0.5, application/json"}, 401, "application/json", ""},
    {"HtmlRefused", "/", {"Accept: text/html;q=0, */*"}, 401, "application/json", ""},
    {"NoAccept", "/", {}, 401, "application/json", ""},
    {"BearerOfABrowser",
     "/",
     {kBrowserAccept, "Authorization: Bearer not-the-token-of-this-host"},
     401,
     "application/json",
     ""},
    {"ResourceLoadedAsAPage", "/api/isp/Thermal?ChannelId=102", {kBrowserAccept}, 401, "application/json", ""},
    {"TheWayInScript", "/console/way-in.js", {}, 200, "text/javascript; charset=utf-8", "token"},
    {"TheWayInStyle", "/console/way-in.css", {}, 200, "text/css; charset=utf-8", "way-in"},
    {"AnotherConsoleFile", "/console/main.js", {}, 401, "application/json", ""},
};

class WayIn : public BeyondLoopback, public WithParamInterface<WayInCase> {};

TEST_P(WayIn, BrowserRefusedAPageGetsOneThatTakesTheToken)
{
    const WayInCase& c = GetParam();
    StartBeyondLoopback({});
    credentials_.clear();
    std::vector<std::string> headers;
    for (const std::string& h : c.headers) {
        headers.push_back(WithHost(h, token_, host_->Port()));
    }
    const HttpResult r = host_->Request("GET", c.target, "", headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.Header("Content-Type"), c.contentType);
    if (c.status == 401) {
        EXPECT_EQ(r.Header("WWW-Authenticate"), "Bearer");
    }
    if (std::string(c.says).empty()) {
        EXPECT_EQ(JsonAt(r.body, "/error/status"), "401") << r.body;
    } else {
        EXPECT_THAT(r.body, HasSubstr(c.says));
    }
    if (r.Header("Content-Type").rfind("text/html", 0) == 0) {
        EXPECT_THAT(r.body, HasSubstr(R"(<form method="get" action="/")"));
        EXPECT_THAT(r.body, HasSubstr(R"(name="token")"));
        EXPECT_THAT(r.body, Not(HasSubstr("<!--reason-->")));
    }
}

INSTANTIATE_TEST_SUITE_P(TokenMode, WayIn, ValuesIn(kWayInCases), kCaseName);

// The banner names URLs a browser can open: never the wildcard address, the
// loopback one first.
TEST_F(BeyondLoopback, BannerPrintsUrlsABrowserCanOpen)
{
    StartBeyondLoopback({});
    const std::string& out = host_->Output();
    EXPECT_THAT(out, Not(HasSubstr("0.0.0.0")));
    EXPECT_THAT(out,
                HasSubstr("serving http://127.0.0.1:" + std::to_string(host_->Port()) + "/?token=" + token_ + " "));
    for (size_t at = out.find("http://"); at != std::string::npos; at = out.find("http://", at + 1)) {
        const std::string url = out.substr(at, out.find_first_of(" '\n", at) - at);
        EXPECT_THAT(url, AnyOf(HasSubstr("?token=" + token_), HasSubstr("/api/isp/"), HasSubstr("/_sim/"))) << url;
    }
}

struct AccessModeCase {
    const char* name;
    std::vector<const char*> args;
    const char* mode;
    friend std::ostream& operator<<(std::ostream& os, const AccessModeCase& c) { return os << c.name; }
};

const AccessModeCase kAccessModes[] = {
    {"Loopback", {"--listen", "127.0.0.1:0"}, "\"loopback\""},
    {"BeyondLoopback", {}, "\"token\""},
    {"GivenTokenOnLoopback", {"--listen", "127.0.0.1:0", "--token", kGivenToken.c_str()}, "\"token\""},
    {"NoTokenBeyondLoopback", {"--no-token"}, "\"open\""},
};

class AccessMode : public BeyondLoopback, public WithParamInterface<AccessModeCase> {};

TEST_P(AccessMode, IsWhatTheHostSaysOfItself)
{
    StartBeyondLoopback(GetParam().args);
    const HttpResult r = Call("GET", "/_sim/access");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(JsonAt(r.body, "/mode"), GetParam().mode) << r.body;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, AccessMode, ValuesIn(kAccessModes), kCaseName);

// ---- start and stop --------------------------------------------------------

// Where the host runs: on the machine itself, or in a chroot whose root is a
// directory inside a shared mount (where "/" is no mount point).
struct PlaceCase {
    const char* name;
    bool chroot;
    friend std::ostream& operator<<(std::ostream& os, const PlaceCase& c) { return os << c.name; }
};

const PlaceCase kPlaces[] = {{"WholeMachine", false}, {"Chroot", true}};

class Place : public TestWithParam<PlaceCase> {};

TEST_P(Place, ServesKeepsItsMountsPrivateAndLeavesNothingBehind)
{
    std::optional<ScratchRoot> root;
    std::function<bool()> enter;
    pid_t outsider = getpid();  // a process that sees the mounts around the host's root
    std::string outside;        // the host's root as the outsider sees it
    if (GetParam().chroot) {
        root.emplace();
        if (!root->Problem().empty()) {
            GTEST_SKIP() << root->Problem();
        }
        enter = [&root] { return root->Enter(); };
        outsider = root->Holder();
        outside = root->Outside();
    }
    const std::vector<std::string> before = MountTable(outsider);
    DevhostProcess host({}, enter);
    if (host.ExitStatus() == kDevhostUnsupported) {
        GTEST_SKIP() << "the machine does not let the host run: " << host.Output();
    }
    ASSERT_TRUE(host.Serving()) << "exit " << host.ExitStatus() << ": " << host.Output();
    EXPECT_EQ(host.Request("GET", "/api/isp/FakeRatio").status, 200);
    EXPECT_EQ(host.Request("PUT", "/api/isp/ExtreColor?ChannelId=101", R"({"fusionStrength": 70})").status, 200);

    EXPECT_THAT(MountTable(host.Pid()), IsSupersetOf({"/tmp tmpfs ispiaas-tmp", "/mnt tmpfs ispiaas-mnt"}));
    EXPECT_EQ(MountTable(outsider), before);
    for (const char* inside : {"/mnt/srvfs/isp.iaas.qtn", "/tmp/A"}) {
        EXPECT_NE(access((outside + inside).c_str(), F_OK), 0) << inside << " is visible outside the host's namespace";
    }
    const std::string pid = std::to_string(host.Pid());
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    const std::vector<pid_t> simulators{std::istream_iterator<pid_t>(children), {}};
    EXPECT_EQ(simulators.size(), 2u);
    EXPECT_EQ(host.Stop(), 0);
    for (pid_t child : simulators) {
        EXPECT_NE(kill(child, 0), 0) << "simulator " << child << " still runs";
    }
    EXPECT_EQ(MountTable(outsider), before);
}

INSTANTIATE_TEST_SUITE_P(StartAndStop, Place, ValuesIn(kPlaces), kCaseName);

// Only the console directory's regular files are served: a link could lead
// anywhere, and a FIFO would hold the request (and the host's stop).
TEST_F(Devhost, ConsoleServesItsRegularFilesOnly)
{
    const std::string dir = ISPIAAS_CONSOLE_DIR "/";
    const std::string tag = std::to_string(getpid());
    const std::string link = "zz-link-" + tag + ".js", fifo = "zz-fifo-" + tag + ".js", sub = "zz-dir-" + tag + ".js";
    const std::shared_ptr<void> removed(nullptr, [&](void*) {
        unlink((dir + link).c_str());
        unlink((dir + fifo).c_str());
        rmdir((dir + sub).c_str());
    });
    ASSERT_EQ(symlink("/etc/passwd", (dir + link).c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(mkfifo((dir + fifo).c_str(), 0600), 0) << std::strerror(errno);
    ASSERT_EQ(mkdir((dir + sub).c_str(), 0700), 0) << std::strerror(errno);
    for (const std::string& name : {link, fifo, sub}) {
        const HttpResult r = Call("GET", "/console/" + name);
        EXPECT_EQ(r.status, 404) << name;
        EXPECT_EQ(JsonAt(r.body, "/error/status"), "404") << name;
    }
    // (The document has no path for the console's files.)
    EXPECT_EQ(host_->Exchange("GET /console/api.js HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").status,
              200);
    EXPECT_EQ(host_->Stop(), 0);
}

TEST_F(Devhost, ProfileFileReplacesTheDefaultsItNames)
{
    host_ = Start({}, R"({"isp": {"fakeRatio": 0.75}, "ability": {"hue": {"begin": -180, "end": 180}}})");
    ASSERT_TRUE(host_->Serving()) << host_->Output();
    EXPECT_EQ(Value("GET", "/api/isp/FakeRatio", "/fakeRatio"), "0.75");
    EXPECT_EQ(Value("GET", "/api/isp/Capability?ChannelId=101", "/basicInfos/hue/begin"), "-180");
    EXPECT_EQ(Value("GET", "/api/isp/Capability?ChannelId=101", "/basicInfos/sharpeness/end"), "100");
}

struct StartCase {
    const char* name;
    const char* profile;  // the profile file's text; empty: none
    const char* message;
    std::vector<const char*> args = {};
    friend std::ostream& operator<<(std::ostream& os, const StartCase& c) { return os << c.name; }
};

const StartCase kRefusedStarts[] = {
    {"ModuleWithoutItsStages", "", "has no stage RunGetIspIaasFakeRatio", {"--module", ISPIAAS_STAGELESS_LIBRARY}},
    {"UnknownKey", R"({"isp": {"fakeRatios": 1}})", "unknown profile key \"isp.fakeRatios\""},
    {"WrongType", R"({"control": {"fusionStrength": "high"}})", "\"control.fusionStrength\" must be an integer"},
    {"NoChannels", R"({"channels": 0})", "\"channels\" must be an integer from 1 to 64"},
    {"NotJson", "{channels", "the profile is not a JSON object"},
    {"TokenOneCharacterShort", "", "--token takes at least 16 characters", {"--token", "given-token_0.~"}},
    {"TokenNotUrlSafe", "", "--token takes at least 16 characters", {"--token", "given token_0.~9"}},
    {"TokenAndNoToken", "", "--token and --no-token exclude each other", {"--token", "given-token_0.~9", "--no-token"}},
    {"JournalKeepingNothing", "", "--journal-keep takes a count from 1, not 0", {"--journal-keep", "0"}},
};

class RefusedStart : public TestWithParam<StartCase> {};

TEST_P(RefusedStart, EndsWithStatus2AndItsReason)
{
    const std::unique_ptr<DevhostProcess> host = Start(GetParam().args, GetParam().profile);
    EXPECT_EQ(host->ExitStatus(), 2);
    EXPECT_THAT(host->Output(), HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(BadModuleOrProfile, RefusedStart, ValuesIn(kRefusedStarts), kCaseName);

}  // namespace
