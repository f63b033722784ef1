/*
 * Runs JSON answers holding client settings through parse_configuration and checks the overrides
 * and warnings that come back. The overrides are compared by their debug_string, as a whole in the
 * table of cases and by a fragment for the experimental features. The two tests split the
 * contract: a setting of the wrong form is dropped silently, while an experimental setting that
 * cannot be used is dropped and also reported.
 */
#include "lsp/language/configuration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace tarno_lsp::language {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The answer must be well-formed JSON with an array at the top: boost::json::parse throws on
// malformed text, and the array is taken without a check. The parsed value is a temporary that is
// gone once this returns, so the result has to own the strings it keeps.
ParsedConfiguration parsed(std::string_view answer) {
  return parse_configuration(boost::json::parse(answer).as_array());
}

TEST(ClientConfiguration, SettingsOfTheRightFormAreTakenAndOthersIgnored) {
  struct Case {
    std::string answer;
    // The complete debug text rather than a fragment, so a value that lands in the wrong field
    // fails the case too. A field added to that text has to be added to each row.
    std::string overrides;
  };
  // Bad values are dropped one by one where the container is right: ["ui",3,"lib/ui"] keeps both
  // strings, and {"std":"/s","n":5} keeps only std. A container of the wrong type, such as the
  // plain string "ui", leaves the setting at None. An empty style counts as unset, but hide_ui
  // false is kept as Some(false), and an empty experimental list becomes Some({}), which differs
  // from None. A null element changes nothing. Keys are matched by exact case, so IncludePaths and
  // hideUi have no effect.
  const Case cases[] =
      {
          {R"([{"includePaths":["ui",3,"lib/ui"]}])",
           R"(SessionConfigOverrides { hide_ui: None, compiler: Overrides { project: ProjectFileData { schema: None, library_paths: None, include_paths: Some(["ui", "lib/ui"]), experimental_features: None, main: None, edition: None, metadata: () }, style: None, embed_resources: None, const_scale_factor: None, default_translation_context: None, debug_info: None, library_name: None, rust_module: None } })"},
          {R"([{"includePaths":"ui"}])",
           R"(SessionConfigOverrides { hide_ui: None, compiler: Overrides { project: ProjectFileData { schema: None, library_paths: None, include_paths: None, experimental_features: None, main: None, edition: None, metadata: () }, style: None, embed_resources: None, const_scale_factor: None, default_translation_context: None, debug_info: None, library_name: None, rust_module: None } })"},
          {R"([{"libraryPaths":{"std":"/s","n":5}}])",
           R"(SessionConfigOverrides { hide_ui: None, compiler: Overrides { project: ProjectFileData { schema: None, library_paths: Some({"std": "/s"}), include_paths: None, experimental_features: None, main: None, edition: None, metadata: () }, style: None, embed_resources: None, const_scale_factor: None, default_translation_context: None, debug_info: None, library_name: None, rust_module: None } })"},
          {R"([{"preview":{"style":"material","hide_ui":true}}])",
           R"(SessionConfigOverrides { hide_ui: Some(true), compiler: Overrides { project: ProjectFileData { schema: None, library_paths: None, include_paths: None, experimental_features: None, main: None, edition: None, metadata: () }, style: Some("material"), embed_resources: None, const_scale_factor: None, default_translation_context: None, debug_info: None, library_name: None, rust_module: None } })"},
          {R"([{"preview":{"style":"","hide_ui":false}}])",
           R"(SessionConfigOverrides { hide_ui: Some(false), compiler: Overrides { project: ProjectFileData { schema: None, library_paths: None, include_paths: None, experimental_features: None, main: None, edition: None, metadata: () }, style: None, embed_resources: None, const_scale_factor: None, default_translation_context: None, debug_info: None, library_name: None, rust_module: None } })"},
          {R"([{"preview":{"hide_ui":"yes"}}])", R"(SessionConfigOverrides { hide_ui: None, compiler: Overrides { project: ProjectFileData { schema: None, library_paths: None, include_paths: None, experimental_features: None, main: None, edition: None, metadata: () }, style: None, embed_resources: None, const_scale_factor: None, default_translation_context: None, debug_info: None, library_name: None, rust_module: None } })"},
          {R"([{"experimental":[]}])",
           R"(SessionConfigOverrides { hide_ui: None, compiler: Overrides { project: ProjectFileData { schema: None, library_paths: None, include_paths: None, experimental_features: Some({}), main: None, edition: None, metadata: () }, style: None, embed_resources: None, const_scale_factor: None, default_translation_context: None, debug_info: None, library_name: None, rust_module: None } })"},
          {R"([null])",
           R"(SessionConfigOverrides { hide_ui: None, compiler: Overrides { project: ProjectFileData { schema: None, library_paths: None, include_paths: None, experimental_features: None, main: None, edition: None, metadata: () }, style: None, embed_resources: None, const_scale_factor: None, default_translation_context: None, debug_info: None, library_name: None, rust_module: None } })"},
          {R"([{"IncludePaths":["x"],"preview":{"hideUi":true}}])",
           R"(SessionConfigOverrides { hide_ui: None, compiler: Overrides { project: ProjectFileData { schema: None, library_paths: None, include_paths: None, experimental_features: None, main: None, edition: None, metadata: () }, style: None, embed_resources: None, const_scale_factor: None, default_translation_context: None, debug_info: None, library_name: None, rust_module: None } })"},
      };
  for (const Case& c : cases) {
    // The rows share the same checks, so a failure needs the answer text to tell which row it came
    // from.
    SCOPED_TRACE(c.answer);
    ParsedConfiguration result = parsed(c.answer);
    EXPECT_EQ(result.overrides.debug_string(), c.overrides);
    // Dropped values such as the 3 among the paths or "yes" for hide_ui must not produce a warning
    // either.
    EXPECT_THAT(result.warnings, ::testing::IsEmpty());
  }
}

TEST(ClientConfiguration, ExperimentalFeaturesWarnAboutWhatTheyCannotUse) {
  // One good and one bad name in the same list: the unknown one must not cost the user the known
  // one.
  ParsedConfiguration some_unknown = parsed(R"([{"experimental":["match","nope"]}])");
  EXPECT_THAT(some_unknown.overrides.debug_string(), HasSubstr("experimental_features: Some({match})"));
  // The message is matched in full, with the accepted names in their order, so adding or
  // reordering a feature changes this text as well.
  EXPECT_THAT(some_unknown.warnings,
              ElementsAre("Ignoring the unknown experimental feature 'nope'. Use one of "
                          "[interfaces,shadowable,closures,named-slots,match,custom-mouse-cursor,component-container,"
                          "new-with-existing-window,testable,internal-types]"));

  // A bare string is not read as a list of one, even though match is a known feature.
  ParsedConfiguration not_a_list = parsed(R"([{"experimental":"match"}])");
  EXPECT_THAT(not_a_list.overrides.debug_string(), HasSubstr("experimental_features: None"));
  // Asserted rather than expected, because the next check indexes the first warning.
  ASSERT_EQ(not_a_list.warnings.size(), 1u);
  // Only the start is fixed: the rejected value is quoted back as JSON, with its quotes.
  EXPECT_THAT(not_a_list.warnings[0],
              ::testing::StartsWith("Ignoring the 'experimental' setting \"match\". Set it to"));
}

}  // namespace
}  // namespace tarno_lsp::language
