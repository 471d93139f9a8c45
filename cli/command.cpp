/*
 * Turns the command line into one call of Show, Check, Export or Import and the outcome into an
 * exit status. The options are bound to local structs, which parsing fills; the subcommand that
 * was parsed then gets its code page resolved and runs. Reports go to out, while errors are caught
 * here and written to err as a line starting with the program's name. Usage errors found while
 * parsing return before any subcommand starts.
 */
#include "cli/command.h"

#include <algorithm>
#include <exception>
#include <new>

#include <CLI/CLI.hpp>

#include "cli/failure.h"
#include "cli/subcommands.h"
#include "host/error.h"
#include "host/text.h"
#include "kestrow_version.h"

namespace kestrow::cli {

namespace {

const char kCodePageHelp[] =
    "Code page of the file's text (default: KESTROW_CODEPAGE if set, else the system's ANSI code page)";

// An absent option falls back to the host's choice, while a given one is checked first, so an
// unsupported number ends as a usage failure before the file is opened.
uint32_t CodePage(const std::optional<uint32_t>& given) {
  if (!given) return host::AnsiCodePage();
  if (!host::IsSupportedCodePage(*given))
    FailUsage("--codepage " + std::to_string(*given) + ": not a code page this build converts");
  return *given;
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app(
      "Looks inside Kestrow collection files, checks what loading one would create, and turns them "
      "into JSON and back.",
      "kestrow");
  app.set_version_flag("--version", std::string("kestrow ") + KESTROW_VERSION);
  app.require_subcommand(1);
  app.fallthrough(false);

  std::optional<uint32_t> codePage;
  // The subcommands share one variable for the code page, which works because a run accepts a
  // single subcommand.
  auto addCodePage = [&](CLI::App* sub) { sub->add_option("--codepage", codePage, kCodePageHelp); };

  ShowOptions show;
  CLI::App* showCmd = app.add_subcommand("show", "The header and a table of the items");
  showCmd->add_option("FILE", show.file, "A collection file")->required();
  showCmd->add_option("--limit", show.limit, "How many items to list; 0 lists all")->default_val(50);
  addCodePage(showCmd);

  CheckOptions check;
  CLI::App* checkCmd =
      app.add_subcommand("check",
                         "Decodes the whole file as Load would, without creating any object; lists the classes whose "
                         "objects loading it creates. Exit status 1 when Load would fail or drop a record.");
  checkCmd->add_option("FILE", check.file, "A collection file")->required();
  addCodePage(checkCmd);

  ExportOptions exportOptions;
  CLI::App* exportCmd =
      app.add_subcommand("export", "The whole file as JSON that import turns back into the same bytes");
  exportCmd->add_option("FILE", exportOptions.file, "A collection file")->required();
  exportCmd->add_option("-o,--output", exportOptions.output, "The JSON file to write (default: standard output)");
  exportCmd->add_flag("-f,--force", exportOptions.force, "Replace the output file if it exists");
  addCodePage(exportCmd);

  ImportOptions importOptions;
  CLI::App* importCmd = app.add_subcommand("import", "A collection file from the JSON that export writes");
  importCmd->add_option("IN", importOptions.input, "The JSON file")->required();
  importCmd->add_option("-o,--output", importOptions.output, "The collection file to write")->required();
  importCmd->add_flag("-f,--force", importOptions.force, "Replace the output file if it exists");
  importCmd->add_option("--codepage", codePage,
                        "Code page of the file's text (default: the JSON's \"codepage\", else as for the other "
                        "subcommands)");

  const CLI::App* subcommands[] = {showCmd, checkCmd, exportCmd, importCmd};
  // Catches a mistyped subcommand before the parser does, to name the valid ones. An empty first
  // argument or one starting with a dash, such as --help, is left to the parser.
  if (!args.empty() && !args[0].empty() && args[0][0] != '-' &&
      std::none_of(std::begin(subcommands), std::end(subcommands),
                   [&](const CLI::App* sub) { return sub->check_name(args[0]); })) {
    err << "kestrow: \"" << args[0] << "\" is not a subcommand: show, check, export or import\n";
    return kExitUsage;
  }
  try {
    // CLI11 takes a vector of arguments from its back, so they have to be handed over in reverse.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version, with the code for success; exit then prints the
    // requested text.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(e, out, err);
      return kExitOk;
    }
    std::string what = e.what();
    // Line breaks become spaces so that the error stays on one line.
    std::replace(what.begin(), what.end(), '\n', ' ');
    err << "kestrow: " << what << " (kestrow --help lists the subcommands)\n";
    return kExitUsage;
  }

  try {
    if (showCmd->parsed()) {
      show.codePage = CodePage(codePage);
      Show(show, out);
    } else if (checkCmd->parsed()) {
      check.codePage = CodePage(codePage);
      Check(check, out);
    } else if (exportCmd->parsed()) {
      exportOptions.codePage = CodePage(codePage);
      Export(exportOptions, out);
    } else if (importCmd->parsed()) {
      // Left unset when the option is absent, so that Import can tell that case from a given code
      // page and turn to the JSON's own.
      if (codePage) importOptions.codePage = CodePage(codePage);
      Import(importOptions);
    }
    return kExitOk;
  } catch (const Failure& f) {
    // Flushed first so that what the subcommand has already reported comes out ahead of the error
    // when both streams go to the same place.
    out.flush();
    err << "kestrow: " << f.what() << "\n";
    return f.Status();
  } catch (const std::bad_alloc&) {
    out.flush();
    err << "kestrow: out of memory\n";
    return kExitInvalid;
  } catch (const host::Error& e) {
    out.flush();
    err << "kestrow: " << ToUtf8(e.Description()) << "\n";
    return kExitInvalid;
  }
}

}  // namespace kestrow::cli
