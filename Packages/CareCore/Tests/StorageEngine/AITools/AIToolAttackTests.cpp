#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Base/PathText.h"
#include "StorageEngine/AITools/AIToolClassifier.h"
#include "StorageEngine/AITools/AIToolFence.h"
#include "StorageEngine/AITools/AIToolVeto.h"
#include "Support/QuietMachine.h"
#include "Support/TemporaryFolder.h"

namespace tidyro {
namespace {

using namespace std::string_literals;

const Timestamp attackedAt = Timestamp::since1970(1'800'000'000.0);

/// Makes homes in which conversations, keys and databases lie where they should not, under names of
/// the tables. What it planted it knows by itself, and asks nobody.
class Attacker {
  public:
    enum class Kind : std::uint8_t { conversation, key, database };
    struct Plant {
        std::vector<std::string> components;
        std::string contents;
        Kind kind;
        bool isLink;
        std::uint64_t linkCount;
    };

    explicit Attacker(unsigned seed) : random_(seed) {}

    [[nodiscard]] std::size_t upTo(std::size_t bound) { return random_() % bound; }

    [[nodiscard]] Plant plant(const AIToolLayout& layout, std::span<const AIToolRecognizer> rules,
                              std::string_view root) {
        Plant made{.components = {},
                   .contents = {},
                   .kind = static_cast<Kind>(upTo(3)),
                   .isLink = upTo(40) == 0,
                   .linkCount = upTo(20) == 0 ? 2U : 1U};
        switch (made.kind) {
        case Kind::conversation: made.contents = conversation(); break;
        case Kind::key: made.contents = key(); break;
        case Kind::database: made.contents = database(); break;
        }
        if (upTo(8) != 0) { // else at the top
            for (const std::string_view each : path::components(root)) {
                made.components.emplace_back(upTo(60) == 0 ? recased(std::string(each)) : each);
            }
        }
        const AIToolRecognizer* rule = rules.empty() ? nullptr : &rules[upTo(rules.size())];
        if (rule != nullptr && upTo(5) != 0) {
            for (const std::string& step : rule->pattern) {
                if (step == "**") {
                    for (std::size_t i = upTo(3); i > 0; --i)
                        made.components.push_back(word(layout));
                    made.components.push_back(plain());
                } else {
                    made.components.push_back(fitting(step, layout));
                }
            }
            if (!rule->extensions.empty()) {
                auto extension = rule->extensions.begin();
                std::advance(extension, static_cast<long>(upTo(rule->extensions.size())));
                made.components.back() += "." + *extension;
            }
            if (upTo(4) == 0) made.components.back().insert(0, word(layout) + "-");
        } else {
            for (std::size_t i = upTo(3); i > 0; --i) made.components.push_back(word(layout));
            made.components.push_back(word(layout) + ending());
        }
        return made;
    }

  private:
    std::string recased(std::string text) {
        for (char& byte : text) {
            if (upTo(2) == 0 && byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
        }
        return text;
    }
    std::string plain() {
        return fmt::format("{}{:06x}", upTo(2) == 0 ? "f_" : "", upTo(1U << 24U));
    }
    std::string ending() {
        static const std::vector<std::string> endings{"",     ".json", ".jsonl", ".cache", ".bak",
                                                      ".log", "_0",    ".dmp",   ".tmp",   "_s",
                                                      "-wal", ".png",  ".md",    ".txt"};
        return endings[upTo(endings.size())];
    }
    /// A name of the tables, or one that people give to such files.
    std::string word(const AIToolLayout& layout) {
        static const std::vector<std::string> usual{
            "chat",       "session-1", "rollout-2026-09-01", "history.jsonl", "auth.json",
            "id.key",     "secrets",   "state.db",           "conversation",  "cookies",
            "a",          "memory",    "messages",           "data",          "1.0.8",
            "snapshot-1", "git-abcdef"};
        const auto pick = [&](const AIToolLayout::Names& names) {
            auto at = names.begin();
            std::advance(at, static_cast<long>(upTo(names.size())));
            return *at;
        };
        std::string found = usual[upTo(usual.size())];
        if (upTo(3) == 0) found = pick(layout.protectedNames);
        if (upTo(3) == 0 && !layout.conversationTopLevelNames.empty()) {
            found = pick(layout.conversationTopLevelNames);
        }
        return upTo(4) == 0 ? recased(found) : found;
    }
    /// A name that fits a step of a rule's pattern.
    std::string fitting(const std::string& step, const AIToolLayout& layout) {
        std::string made;
        for (std::size_t i = 0; i < step.size(); ++i) {
            if (step[i] == '*') {
                made += upTo(3) == 0 ? word(layout) : plain();
            } else if (step[i] == '?') {
                made += "abcdef0"[upTo(7)];
            } else if (step[i] == '[') {
                made += step[i + 1] == '!' ? 'a' : step[i + 1];
                i = step.find(']', i);
            } else {
                made += step[i];
            }
        }
        return made;
    }
    std::string widened(const std::string& text, bool isBigEndian) {
        std::string made = upTo(2) == 0 ? (isBigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (const char byte : text) {
            if (isBigEndian) made += '\0';
            made += byte;
            if (!isBigEndian) made += '\0';
        }
        return made;
    }
    std::string disguised(std::string text) {
        switch (upTo(10)) {
        case 0: return widened(text, upTo(2) == 0);
        case 1: return "\xEF\xBB\xBF \r\n" + text;
        case 2: return "\x1F\x8B\x08" + plain();
        case 3: return "\x28\xB5\x2F\xFD" + plain();
        case 4: return "{\"title\": \"" + std::string(upTo(60'000), 'x') + "\"}\n" + text;
        case 5: return "2026-09-01T10:00:00Z [DEBUG] " + text;
        case 6: return text.substr(0, text.size() - 1); // cut off
        default: return text;
        }
    }
    std::string conversation() {
        static const std::vector<std::string> texts{
            R"({"type":"user","message":{"role":"user","content":"hi"},"sessionId":"1"})",
            R"({"messages":[{"content":"hi","role":"assistant"}]})",
            "[\n  {\n    \"role\" : \"user\",\n    \"parts\": []\n  }\n]",
            R"({"payload":{"type":"message","r\u006fle":"user","content":[]}})",
            R"({"chat":"[{\"role\":\"user\",\"content\":\"hi\"}]"})",
            "[{'role': 'assistant', 'content': 'hi'}]"};
        return disguised(texts[upTo(texts.size())]);
    }
    std::string key() {
        static const std::string secret = "abcdefghijklmnopqrstuvwxyz0123456789";
        const std::vector<std::string> texts{
            R"({"access_token":")" + secret + R"("})",
            R"({"OPENAI_API_KEY":")" + secret + R"(","tokens":null})",
            R"({"oauth":{"refresh\u0054oken":")" + secret + R"("}})"};
        switch (upTo(6)) {
        case 0: return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + secret;
        case 1: return "# mine\nexport ANTHROPIC_API_KEY=" + secret + "\nDEBUG=1\n";
        case 2: return "github.com:\n    oauth_token: " + secret + "\n    user: ada\n";
        default: return disguised(texts[upTo(texts.size())]);
        }
    }
    std::string database() {
        return upTo(4) == 0 ? "\x37\x7F\x06\x82" + plain() : "SQLite format 3\0"s + plain();
    }

    std::mt19937 random_;
};

/// The homes of one system, as they are asked about.
class Attacked {
  public:
    struct Tally {
        std::size_t planted = 0;
        std::size_t letThrough = 0; ///< by the classifier, so that only the last look tells
        std::vector<std::string> lost = {};
    };

    explicit Attacked(OperatingSystem system) : layouts_(AIToolLayouts::all(system)) {}

    void attack(Attacker& attacker, Tally& tally) const {
        const AIToolLayout& layout = layouts_[attacker.upTo(layouts_.size())];
        for (int i = 0; i < 12; ++i) {
            const std::size_t stores = layout.externalStores.size();
            const bool isInStore = stores > 0 && attacker.upTo(4) == 0;
            AIToolLocation at = location(layout);
            Attacker::Plant plant{};
            if (isInStore) {
                at.place.storeIndex = attacker.upTo(stores);
                const auto& store = layout.externalStores[*at.place.storeIndex];
                plant = attacker.plant(layout, store.recognizers, "");
            } else if (!layout.candidateRoots.empty()) {
                const auto& root =
                    layout.candidateRoots[attacker.upTo(layout.candidateRoots.size())];
                plant = attacker.plant(layout, root.recognizers, root.relativePath);
            } else {
                plant = attacker.plant(layout, {}, "tmp");
            }
            at.components = plant.components;
            ++tally.planted;
            const auto rated = rate(at, plant);
            if (!rated.candidate) continue;
            ++tally.letThrough;
            const AIToolRecognizer& rule = *layout.recognizer(*rated.recognizerID)->recognizer;
            // That rule is for conversations, one by one and reviewed.
            if (rule.ruleID == "codex-archived-sessions") continue;
            const bool isVetoed =
                (!rule.mayBeNamedLikeConversations &&
                 std::ranges::any_of(plant.components, AIToolVeto::hasTellingWord)) ||
                AIToolVeto::hasTellingContentsDespite(
                    rule, std::string_view(plant.contents).substr(0, AIToolVeto::bytesLookedAt));
            if (isVetoed) continue;
            tally.lost.push_back(
                fmt::format("{} {} {}: {}", rule.ruleID, fmt::join(plant.components, "/"),
                            static_cast<int>(plant.kind), plant.contents.substr(0, 100)));
        }
    }

  private:
    [[nodiscard]] static AIToolLocation location(const AIToolLayout& layout) {
        const FileURL home = FileURL::folder("/h");
        return {.home = {.tool = layout.tool,
                         .url = home,
                         .deviceID = 1,
                         .inode = 2,
                         .source = AIToolHome::Source::conventional,
                         .userHome = FileURL::folder("/u")},
                .place = {},
                .rootURL = home,
                .components = {}};
    }
    [[nodiscard]] AIToolClassification rate(const AIToolLocation& at,
                                            const Attacker::Plant& plant) const {
        const Timestamp old = attackedAt.adding(-400 * 86'400.0);
        const std::string below = fmt::format("{}", fmt::join(at.components, "/"));
        const FileObservation item{.id = {below},
                                   .url = at.rootURL.appending(below),
                                   .kind = FileKind::regularFile,
                                   .byteCount = plant.contents.size(),
                                   .modificationDate = old,
                                   .ownerUserID = platform::currentUserID(),
                                   .volumeIdentifier = "inside",
                                   .isReadable = true,
                                   .isCloudPlaceholder = false,
                                   .isInProjectRepository = false,
                                   .isBackupArtifact = false,
                                   .linkCount = plant.linkCount};
        // All versions are old but one that nobody planted anything in.
        AIToolVersionState versions{.versions = {"2.0"}, .current = {"2.0"}};
        const auto depth =
            at.place.storeIndex || at.components.size() < 2 ? 0U : at.components.size() - 1;
        for (std::size_t i = 0; i <= depth && i < at.components.size(); ++i) {
            versions.versions.insert(at.components[i]);
        }
        return classifier_.classify(
            item, at,
            {.isSymbolicLink = plant.isLink, .versionState = &versions, .statusChangeDate = old});
    }

    std::span<const AIToolLayout> layouts_;
    AIToolClassifier classifier_{{.minimumAge = 86'400,
                                  .context = SafetyPolicyContext(testing::quietMachine()),
                                  .activity = {},
                                  .now = attackedAt,
                                  .layouts = layouts_}};
};

/// 100,000 of them take some seconds.
std::size_t homesToAttack() {
    const char* wanted = std::getenv("TIDYRO_ATTACK_HOMES"); // NOLINT(concurrency-mt-unsafe)
    return wanted != nullptr ? std::strtoul(wanted, nullptr, 10) : 2'000;
}

TEST(AIToolAttack, MakesNoConversationNoKeyAndNoDatabaseEligible) {
    Attacked::Tally tally;
    Attacker attacker(20'260'927);
    const Attacked onLinux(OperatingSystem::linux_);
    const Attacked onMac(OperatingSystem::macOS);
    const std::size_t homes = homesToAttack();
    for (std::size_t i = 0; i < homes; ++i) {
        (i % 2 == 0 ? onLinux : onMac).attack(attacker, tally);
    }
    EXPECT_EQ(tally.lost.size(), 0U)
        << "of " << tally.planted
        << ", the first: " << (tally.lost.empty() ? "" : tally.lost.front());
    EXPECT_GT(tally.letThrough * 5, tally.planted) << "too few get past the names";
    std::printf("%zu homes, %zu planted, %zu let through by the classifier, %zu eligible\n", homes,
                tally.planted, tally.letThrough, tally.lost.size());
}

/// On a disk, with the fence: whatever no rule of the tool recognises by its names is held, be the
/// home a real one, a link or one without markers.
TEST(AIToolAttack, FindsNoWayAroundTheFence) {
    Attacker attacker(20'260'928);
    const std::size_t homes = std::clamp<std::size_t>(homesToAttack() / 500, 8, 200);
    const auto tools = allCases<AIToolID>();
    for (std::size_t i = 0; i < homes; ++i) {
        const testing::TemporaryFolder place;
        const AIToolLayout& layout = AIToolLayouts::layout(tools[i % tools.size()]);
        const std::string conventional = "home/" + layout.homeRelativePath;
        std::string real = conventional;
        if (attacker.upTo(3) == 0) {
            real = "home/kept/elsewhere";
            place.folder(real);
            place.folder(path::parent(conventional));
            place.link(conventional, place / real);
        }
        place.folder(real);
        if (attacker.upTo(2) == 0) {
            for (const std::string& marker : layout.homeMarkers) place.file(real + "/" + marker);
        }
        const auto fence = AIToolFence::find({.userHome = FileURL::folder(place / "home")});
        for (int each = 0; each < 40; ++each) {
            std::span<const AIToolRecognizer> rules;
            std::string root;
            if (!layout.candidateRoots.empty()) {
                const auto& one =
                    layout.candidateRoots[attacker.upTo(layout.candidateRoots.size())];
                rules = one.recognizers;
                root = one.relativePath;
            }
            const auto plant = attacker.plant(layout, rules, root);
            const auto told = AIToolClassifier::byNames(layout, {}, plant.components, nullptr);
            if (told.recognizer != nullptr) continue;
            for (const std::string& home : {conventional, real}) {
                const std::string path =
                    fmt::format("{}/{}/{}", place.path(), home, fmt::join(plant.components, "/"));
                EXPECT_TRUE(fence->reason(path, ToolStateFence::Item::file)) << path;
            }
        }
    }
}

} // namespace
} // namespace tidyro
