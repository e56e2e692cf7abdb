// Operators' changes to accounts through the real binary: what the console
// (through quorvctl) refuses instead of cutting, what the import folders do
// with the same values, the audit line every change leaves, and the lock
// after wrong passwords.
#include <sodium.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/master_verifier.h"
#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/ctl_process.h"
#include "support/import_drop.h"
#include "support/sample_account.h"
#include "support/text_checks.h"

namespace quorv::testing {
namespace {

// Checks operator changes from outside the process, by running the real server and comparing
// command answers, import folder contents, log lines, stored accounts and login replies. Each
// suite starts one server through a static set-up and its tests share that server and its log, so
// they use separate account names and client numbers. The tests work from tables: each row is sent
// in, its outcome is compared, and then the stored accounts and the log are read back. Row order
// matters where a row relies on an account being logged in or on wrong passwords counted so far.
class OperatorChangesTest : public SharedServerTest<OperatorChangesTest> {
 protected:
  static void SetUpTestSuite() { start_suite(1); }
  // Runs one command in the shared server's working folder and hands back its exit status and both
  // outputs. The first test counts every console line in the shared log, so another test of this
  // suite calling this for an account change would upset that count.
  static CtlRun ctl(const std::vector<std::string>& args) { return run_quorvctl(server_->work_dir(), args); }
};

// Each refused value sits just past a limit or breaks one rule, and the last two rows are
// accepted. Refusals are then proved twice: by the message, and by stored accounts that kept their
// old values.
TEST_F(OperatorChangesTest, ConsoleRefusesWhatItWouldCutAndAuditsEveryChange) {
  const Account erin = sample_account("ERIN", 2);
  put_account(*server_, erin);
  Account online = sample_account("ONLINE", 1);
  online.password.set("pw");
  put_account(*server_, online);
  // ONLINE stays logged in on purpose: the later password change must meet an account in play and
  // be put off, not refused.
  ASSERT_EQ(opcodes_of(exchange(slot(0), opcode::AccountLogin, 32, login_body("ONLINE", "pw"))),
            (std::vector<std::uint16_t>{opcode::AccountLoginOk, opcode::AccountInfo}));

  struct Case {
    std::vector<std::string> args;
    // 0 is done, 1 is refused for good, and 3 asks the operator to try again later.
    int status;
    std::string answer;  // on standard error for a refusal, on standard output when done
  };
  // One message serves control bytes, quotes, an asterisk, a backslash and non-ASCII letters, so
  // those rows differ only in the name they send.
  const std::string kName = "nome: só letras ASCII, dígitos, _ e -";
  const std::string kDate = "data: esperado um dia que exista, dia/mês/ano com o ano de 1970 a 9999";
  const std::string kAccess = "acesso: esperado um número de 0 a 4294967295";
  // Values straddle the limits: "thirteenbyte!" is 13 bytes and refused, "twelvebytes!" is 12 and
  // accepted; access 4294967295 is the largest 32-bit value and passes, 99999999999 does not.
  // 29/02/2032 is a leap day and is taken, while 31/02/2030 does not exist. The two accepted rows
  // come last, so the final one can mark the end of the audit lines.
  const Case cases[] = {
      {{"account", "create", "newbie", "thirteenbyte!"}, 1, "senha com 13 bytes (máximo 12)"},
      {{"account", "create", "abcdefghijklmnopq", "pw"}, 1, "nome: esperado de 1 a 16 bytes"},
      {{"account", "create", "CT\x01RL", "pw"}, 1, kName},
      {{"account", "create", "\"JOHN", "pw"}, 1, kName},
      {{"account", "create", "a*b", "pw"}, 1, kName},
      {{"account", "create", "a\\b", "pw"}, 1, kName},
      {{"account", "create", "\xc3\x89RIC", "pw"}, 1, kName},
      {{"account", "create", "lpt1", "pw"}, 1, "nome reservado"},
      {{"account", "create", "newbie", "pw", "-1"}, 1, kAccess},
      {{"account", "create", "newbie", "pw", "99999999999"}, 1, kAccess},
      {{"account", "create", "newbie", "pw", "abc"}, 1, kAccess},
      {{"account", "password", "erin", "pw", "tok4567890"}, 1, "token com 10 bytes (máximo 6)"},
      {{"account", "password", "abcdefghijklmnopqrstuvwxyz", "pw"}, 1, "nome com mais de 16 bytes"},
      {{"account", "item", "erin", "412", "0", "300"}, 1, "efv0: esperado um número de 0 a 255"},
      {{"account", "item", "erin", "70000"}, 1, "item: esperado um número de 1 a 65535"},
      {{"account", "ban", "erin", "1", "31/02/2030"}, 1, kDate},
      {{"account", "ban", "erin", "1", "1/13/2030"}, 1, kDate},
      {{"account", "ban", "erin", "1", "1/1/99999"}, 1, kDate},
      {{"account", "ban", "erin", "3", "1/1/2030"}, 1, "tipo: esperado 1 (bloqueada) ou 2 (banida)"},
      {{"account", "cash", "erin", "0"}, 1, "quantia: esperado um número de 1 a 2147483647"},
      {{"account", "cash", "erin", "2147483648"}, 1, "quantia: esperado um número de 1 a 2147483647"},
      {{"account", "password", "online", "newpw"}, 3, "tente mais tarde: conta online, aguarda o logout"},
      {{"account", "create", "New_one-1", "twelvebytes!", "4294967295"}, 0, "feito"},
      {{"account", "ban", "erin", "1", "29/02/2032"}, 0, "feito"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const CtlRun run = ctl(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // A refusal is looked for on standard error and a success on standard output, so an answer
    // printed on the wrong stream fails the row.
    EXPECT_TRUE(contains(c.status == 0 ? run.out : run.err, c.answer)) << run.out << run.err;
  }
  // Created as "New_one-1" but looked up in capitals, the form in which the log names it too.
  const std::optional<Account> created = stored_account(*server_, "NEW_ONE-1");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->password.text(), "twelvebytes!");
  EXPECT_EQ(created->access, 4294967295u);
  // Four rows tried to create this name, one with a long password and three with a bad access
  // value; none may leave an account behind.
  EXPECT_FALSE(stored_account(*server_, "NEWBIE"));
  const std::optional<Account> banned = stored_account(*server_, "ERIN");
  ASSERT_TRUE(banned);
  // ERIN was the target of refused item, cash and token changes, and then of a ban that was done.
  // Equality with the sample account shows that no refused change was applied in part and that the
  // ban left these fields alone.
  EXPECT_EQ(banned->storageItems, erin.storageItems);
  EXPECT_EQ(banned->cash, erin.cash);
  EXPECT_EQ(banned->token, erin.token);

  // The command runs as a child of this test, so the audit lines must carry the test's own user
  // id.
  const std::string uid = std::to_string(::getuid());
  // The final row is the only ban that succeeds, so this line cannot come from an earlier one.
  // Waiting for it first lets a single copy of the log serve the checks below.
  ASSERT_TRUE(server_->wait_for_log("console operação=\"account ban\" conta=ERIN uid=" + uid + " resultado=feito"))
      << server_->log_text();
  const std::string log = server_->log_text();
  EXPECT_TRUE(contains(log, "WARN console operação=\"account create\" conta=NEWBIE uid=" + uid +
                                " resultado=recusado motivo=senha com 13 bytes (máximo 12)"))
      << log;
  EXPECT_TRUE(contains(log, "console operação=\"account password\" conta=ONLINE uid=" + uid +
                                " resultado=tente mais tarde motivo=conta online, aguarda o logout"));
  EXPECT_TRUE(contains(log, "INFO console operação=\"account create\" conta=NEW_ONE-1 uid=" + uid +
                                " resultado=feito"));
  // Refused, postponed and completed changes each leave exactly one line, so the total equals the
  // number of rows.
  EXPECT_EQ(count_of(log, "console operação="), std::size(cases)) << "one line per change asked for";
  // The list covers a refused password, a stored one, a refused token and the password of the
  // postponed change: the outcome must not decide whether a secret is logged.
  for (const std::string_view secret : {"thirteenbyte!", "twelvebytes!", "tok4567890", "newpw"}) {
    EXPECT_FALSE(contains(log, secret)) << secret;
  }
}

// The folders keep the outcomes their scripts rely on; a name no tool could
// read is refused, a value the rule cuts is reported, and a waiting file
// says whether its wait can end by itself.
TEST_F(OperatorChangesTest, ImportFoldersKeepTheirRulesAndSayWhatTheyCutAndHowLongFilesWait) {
  put_account(*server_, sample_account("FERN", 2));
  Account playing = sample_account("PLAYER", 1);
  playing.password.set("pw");
  put_account(*server_, playing);
  // PLAYER must still be logged in when online.txt is read, or that file would be applied instead
  // of waiting.
  ASSERT_EQ(opcodes_of(exchange(slot(0), opcode::AccountLogin, 41, login_body("PLAYER", "pw"))),
            (std::vector<std::uint16_t>{opcode::AccountLoginOk, opcode::AccountInfo}));
  struct Case {
    std::string folder, file, line;
    // "removed" means gone from both the folder and its err subfolder, "err" means moved there,
    // and "stays" means still waiting in place.
    std::string where;  // "removed", "err" or "stays"
    std::string logged;
  };
  // The same values meet other rules here than on the console: a long password or token is cut and
  // reported, 300 for an effect value is stored as 300 - 256 = 44, and an asterisk in a name is
  // accepted. An item id of 70000 does not fit 16 bits and counts as a format error, so its file
  // waits permanently. The control byte in the first name appears as "?" in the log.
  const Case cases[] = {
      {"ImportUser", "ctrl.txt", "CT\x01RL pw", "err",
       "conta=CT?RL resultado=movido para err motivo=nome com caractere de controle"},
      {"ImportUser", "quote.txt", "\"JOHN pw", "err", "conta=\"JOHN resultado=movido para err motivo=nome com aspas"},
      {"ImportUser", "slash.txt", "a\\b pw", "err",
       "conta=A\\B resultado=movido para err motivo=nome com separador de caminho"},
      {"ImportUser", "long.txt", "longpw thirteenbyte!", "removed",
       "conta=LONGPW gravado como a regra da pasta manda: senha: só os primeiros 12 bytes gravados"},
      {"ImportUser", "star.txt", "st*r pw", "removed", "conta=ST*R resultado=feito"},
      {"ImportPass", "token.txt", "fern pw tok4567890", "removed",
       "conta=FERN gravado como a regra da pasta manda: token: só os primeiros 6 bytes gravados"},
      {"ImportPass", "ghost.txt", "ghost pw", "stays",
       "conta=GHOST resultado=aguarda espera=permanente motivo=conta inexistente"},
      {"ImportPass", "online.txt", "player pw2", "stays",
       "conta=PLAYER resultado=aguarda espera=temporária motivo=conta online, aguarda o logout"},
      {"ImportItem", "effect.txt", "fern 412 0 300 0 0 0 0", "removed",
       "conta=FERN gravado como a regra da pasta manda: efv0 fora de 0 a 255 gravado como 44"},
      {"ImportItem", "bigid.txt", "fern 70000 0 0 0 0 0 0", "stays",
       "conta=FERN resultado=aguarda espera=permanente motivo=formato"},
      {"ImportItem", "short.txt", "fern 412", "stays", "resultado=aguarda espera=permanente motivo=formato"},
  };
  // All files go in before the first wait, so files that stay share their folders with files that
  // must still be handled.
  for (const Case& c : cases) drop(*server_, c.folder + "/" + c.file, c.line);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + "/" + c.file);
    // The log line is awaited before the file's place is checked; otherwise "stays" would also
    // hold for a file the server had not read yet.
    EXPECT_TRUE(server_->wait_for_log("importação pasta=" + c.folder + " arquivo=" + c.file + " " + c.logged, 30s))
        << server_->log_text();
    const auto where = [&] {
      if (exists(*server_, c.folder + "/" + c.file)) return std::string("stays");
      return exists(*server_, c.folder + "/err/" + c.file) ? std::string("err") : std::string("removed");
    };
    // Polled, because the log line and the move or removal of the file need not become visible at
    // the same moment.
    EXPECT_TRUE(eventually([&] { return where() == c.where; }, 10s)) << where();
  }
  const std::optional<Account> fern = stored_account(*server_, "FERN");
  ASSERT_TRUE(fern);
  // The first six bytes of "tok4567890".
  EXPECT_EQ(fern->token.text(), "tok456");
  EXPECT_EQ(fern->storageItems[0], (Item{412, 0, 44, 0, 0, 0, 0}));
  EXPECT_EQ(stored_account(*server_, "LONGPW")->password.text(), "thirteenbyte");
  // Searching for the 12-byte form finds the password both as it was sent and as it was cut.
  EXPECT_FALSE(contains(server_->log_text(), "thirteenbyte")) << "passwords never reach the log";
}

// BloqueioLogin: three wrong passwords within the window lock the account
// for every game server and every way in, until it runs out or an operator
// unlocks it.
class LoginThrottleTest : public SharedServerTest<LoginThrottleTest> {
 protected:
  static void SetUpTestSuite() {
    // A negative result means libsodium could not start; 1 only means it was started before. It
    // has to be ready before the verifier below is made.
    ASSERT_GE(sodium_init(), 0);
    start_suite(2, [](ServerProcess& server) {
      // Three wrong passwords within 600 seconds lock the account for 600 seconds; the lock's log
      // line below repeats the three figures.
      server.write_file("serverip.txt", "Porta=" + std::to_string(server.port()) + "\nBloqueioLogin=3 600 600\n");
      // The file receives the line made from the master password, while the login step further
      // down sends the password itself.
      server.write_file("senhamestre.txt", MasterVerifier::make("Mestre-2024").line() + "\n");
    });
  }
  static std::vector<std::uint16_t> login(int server_slot, std::uint16_t client, std::string_view name,
                                          std::string_view password) {
    return opcodes_of(exchange(slot(server_slot), opcode::AccountLogin, client, login_body(name, password)));
  }
};

TEST_F(LoginThrottleTest, WrongPasswordsLockTheAccountEverywhereUntilUnlocked) {
  const std::vector<std::uint16_t> wrong{opcode::PasswordWrong};
  const std::vector<std::uint16_t> blocked{opcode::AccountBlocked};
  const std::vector<std::uint16_t> accepted{opcode::AccountLoginOk, opcode::AccountInfo};
  Account target = sample_account("TARGET", 1);
  target.password.set("right");
  // Stored from the start because it is used twice: refused while the lock holds, accepted after
  // the unlock.
  target.tempkey.set("*1 111 222 333 444 555 666 777 888 2");
  put_account(*server_, target);
  Account other = sample_account("BYSTANDER", 1);
  other.password.set("right");
  put_account(*server_, other);

  // A right password in between starts the count again (a login without a
  // relog key leaves the stored one alone).
  EXPECT_EQ(login(0, 1, "TARGET", "guess1"), wrong);
  // Two wrong guesses stop one short of the limit of three.
  EXPECT_EQ(login(1, 1, "TARGET", "guess2"), wrong);
  // If this login did not clear the count, the first guess in the table below would be the third
  // and would lock the account two steps early.
  EXPECT_EQ(login(0, 2, "TARGET", "right"), accepted);
  ASSERT_TRUE(exchange(slot(0), opcode::AccountLogout, 2).empty());

  struct Step {
    std::string what;
    int slot;
    std::string name, password;
    std::vector<std::uint16_t> answer;
  };
  // The steps build on each other and must run in this order. The guess that sets the lock is
  // still answered as a wrong password; the blocked answer begins with the next attempt, whatever
  // it presents.
  const Step steps[] = {
      {"first guess", 0, "TARGET", "guess1", wrong},
      {"second, from another game server", 1, "TARGET", "guess2", wrong},
      {"third locks", 0, "TARGET", "guess3", wrong},
      {"the right password is refused", 1, "TARGET", "right", blocked},
      {"so is the master password", 0, "TARGET", "Mestre-2024", blocked},
      {"and a relog key", 1, "TARGET", "", blocked},
      {"another guess changes nothing", 0, "TARGET", "guess4", blocked},
      {"other accounts are not held", 0, "BYSTANDER", "right", accepted},
  };
  // Incremented before use, so the steps log in as clients 11 to 18.
  std::uint16_t client = 10;
  for (const Step& s : steps) {
    // Only the step with an empty password sends the relog key, so its refusal concerns the key
    // alone.
    const std::string key = s.password.empty() ? target.tempkey.text() : std::string();
    EXPECT_EQ(opcodes_of(exchange(slot(s.slot), opcode::AccountLogin, ++client, login_body(s.name, s.password, key))),
              s.answer)
        << s.what;
  }
  EXPECT_TRUE(server_->wait_for_log("WARN login bloqueado conta=TARGET senhas_erradas=3 janela=600s duração=600s"));
  // The fourth step, 10 + 4 = client 14 on slot 1, is the first login the lock turns away, and it
  // carried the right password.
  EXPECT_TRUE(server_->wait_for_log("login conta=TARGET slot=1 cliente=14 resultado=bloqueada por senhas erradas"));
  // Four attempts are refused while the lock holds, yet the line announcing it must not be
  // repeated for them.
  EXPECT_EQ(count_of(server_->log_text(), "login bloqueado conta=TARGET"), 1u) << "logged once";
  EXPECT_TRUE(contains(server_->log_text(), "bloqueio de login ligado: 3 senhas erradas em 600s"));

  // The name is given in small letters and must still find TARGET.
  const CtlRun unlocked = run_quorvctl(server_->work_dir(), {"account", "unlock", "target"});
  EXPECT_EQ(unlocked.status, 0) << unlocked.err;
  // The relog key refused above was the right one: it gets in now.
  const auto relogged = opcodes_of(
      exchange(slot(0), opcode::AccountLogin, 30, login_body("TARGET", "not-the-password", target.tempkey.text())));
  ASSERT_FALSE(relogged.empty());
  // The password sent is wrong, so this success rests on the key. It also shows that the refusal
  // during the lock did not use the key up.
  EXPECT_EQ(relogged.front(), opcode::AccountLoginOk);
  // With no lock left to lift, a second unlock is an error with its own message, not a silent
  // success.
  const CtlRun again = run_quorvctl(server_->work_dir(), {"account", "unlock", "target"});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(contains(again.err, "a conta não está bloqueada por senhas erradas")) << again.err;
}

// Without the setting nothing is ever locked, as before.
TEST_F(OperatorChangesTest, WithoutTheSettingWrongPasswordsLockNothing) {
  Account plain = sample_account("NOLOCK", 1);
  plain.password.set("right");
  put_account(*server_, plain);
  // Ten wrong guesses in a row, far past the three that lock an account in the other suite; the
  // right password must still be accepted afterwards.
  for (std::uint16_t client = 50; client < 60; ++client) {
    EXPECT_EQ(opcodes_of(exchange(slot(0), opcode::AccountLogin, client, login_body("NOLOCK", "guess"))),
              std::vector<std::uint16_t>{opcode::PasswordWrong});
  }
  EXPECT_EQ(opcodes_of(exchange(slot(0), opcode::AccountLogin, 60, login_body("NOLOCK", "right"))),
            (std::vector<std::uint16_t>{opcode::AccountLoginOk, opcode::AccountInfo}));
}

}  // namespace
}  // namespace quorv::testing
