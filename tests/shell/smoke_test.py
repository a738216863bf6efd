#!/usr/bin/python3
"""End-to-end smoke test of the real ORVA_INVOICE executable, used as a clerk uses it.

Under Xvfb with the openbox window manager, xdotool drives the program by mouse and
keyboard through a day's work: log in, open every register from the collapsed ribbon's
drop-down, add a supplier and two invoices by typing, pay them, validate, revert, print
to PDF, export to xlsx and close with an edit pending. The stored values are read back
with isql-fb. A crash, a missing window or a wrong stored value fails the test; every step
that can still run afterwards does, and the summary names each failed step.

The program runs from a temporary program folder against the test run's private Firebird
server (ctest fixture FB); its settings file ($ORVA_SETTINGS) carries that server's
password. Screenshots of every step stay in the output folder, and the pictures of the
README in OUT/docs (scripts/screenshots.sh copies them into docs/).

Where to click comes from smoke_probe, which builds the same windows at the same size on
the same display and prints where each named control is.
"""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import traceback

TITLE_MAIN = "ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES"
SCREEN = (1400, 900)


class StepFailed(Exception):
    pass


class Smoke:
    def __init__(self, args):
        self.args = args
        self.out = os.path.abspath(args.out)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(os.path.join(self.out, "docs"))
        self.work = tempfile.mkdtemp(prefix="orva-smoke-")
        self.failures = []
        self.shot_no = 0
        self.procs = []
        self.app = None
        self.main = None
        self.places = {}
        env = {}
        with open(os.path.join(args.fb_dir, "instance.env")) as f:
            for line in f:
                k, _, v = line.strip().partition("=")
                env[k] = v
        self.fb_port, self.fb_password = env["FB_PORT"], env["FB_PASSWORD"]
        self.fb_dbdir = env["FB_DBDIR"]
        self.server = "127.0.0.1/%s" % self.fb_port

    # --- plumbing ---------------------------------------------------------------------

    def log(self, text):
        print(text, flush=True)

    def run(self, cmd, check=True, timeout=30, **kw):
        r = subprocess.run(cmd, env=self.env, capture_output=True, text=True, timeout=timeout, **kw)
        if check and r.returncode != 0:
            raise StepFailed("%s failed: %s" % (" ".join(cmd), r.stderr.strip() or r.stdout.strip()))
        return r.stdout

    def xdo(self, *args, check=True, timeout=30):
        return self.run(["xdotool"] + [str(a) for a in args], check=check, timeout=timeout)

    def shot(self, name, window=None, docs=None):
        self.shot_no += 1
        path = os.path.join(self.out, "%02d-%s.png" % (self.shot_no, name))
        self.run(["import", "-window", window or "root", path], check=False)
        if docs:
            self.run(["import", "-window", window or "root",
                      os.path.join(self.out, "docs", docs)], check=False)
        return path

    def wait(self, what, test, timeout=15.0):
        end = time.time() + timeout
        while time.time() < end:
            self.alive()
            got = test()
            if got:
                return got
            time.sleep(0.1)
        raise StepFailed("timed out after %.0f s waiting for %s" % (timeout, what))

    def alive(self):
        if self.app and self.app.poll() is not None:
            code = self.app.returncode
            self.app = None
            raise StepFailed("the program ended (exit %s)%s" % (code, self.stderr_tail()))

    def stderr_tail(self):
        try:
            with open(os.path.join(self.out, "program.log"), errors="replace") as f:
                tail = f.read()[-600:].strip()
            return (": " + tail) if tail else ""
        except OSError:
            return ""

    def windows(self, name):
        """Visible windows whose title is exactly `name` (None: any window of the program)."""
        if name is None:
            out = self.xdo("search", "--onlyvisible", "--class", "ORVA_INVOICE", check=False)
        else:
            out = self.xdo("search", "--onlyvisible", "--name",
                           "^%s$" % name.replace(".", "\\."), check=False)
        return [w for w in out.split()]

    def geometry(self, wid):
        out = self.xdo("getwindowgeometry", "--shell", wid)
        g = dict(line.split("=", 1) for line in out.split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def window(self, name, timeout=15.0, size=None):
        def find():
            for w in self.windows(name):
                if size is None or self.geometry(w)[2:] == size:
                    return w
            return None
        return self.wait('the window "%s"' % (name or "%dx%d" % size), find, timeout)

    def gone(self, wid, what, timeout=15.0):
        def closed():
            out = self.xdo("search", "--onlyvisible", "--name", ".", check=False).split()
            return wid not in out
        self.wait("%s to close" % what, closed, timeout)

    def focus(self, wid):
        # Not --sync: a window behind a modal one is never activated, and that must not hang.
        self.xdo("windowactivate", wid, check=False, timeout=10)
        self.xdo("windowfocus", wid, check=False, timeout=10)
        time.sleep(0.2)

    def click(self, key, wid=None):
        if key not in self.places:
            raise StepFailed("no place for %s in the probe's output" % key)
        x, y = self.places[key]
        self.xdo("mousemove", "--window", wid or self.main, x, y)
        self.xdo("click", "1")
        time.sleep(0.15)

    def keys(self, *keys):
        for k in keys:
            self.xdo("key", "--clearmodifiers", k)
            time.sleep(0.05)

    def type(self, text):
        # Character by character, as typed; no delay would drop keys under load.
        self.xdo("type", "--delay", "40", text)

    def sql(self, query):
        """Rows of a query against the program's database, columns split on '|'."""
        script = "set heading off;\n%s;\n" % query
        env = dict(self.env, ISC_USER="SYSDBA", ISC_PASSWORD=self.fb_password)
        env.pop("FIREBIRD", None)
        r = subprocess.run(["isql-fb", "-q", "%s:%s" % (self.server, self.db)], input=script,
                           env=env, capture_output=True, text=True, timeout=60)
        if r.returncode != 0 or "Statement failed" in r.stdout:
            listing = subprocess.run(["ls", "-ln", self.prog], capture_output=True, text=True)
            raise StepFailed("isql: %s %s\n%s" % (r.stdout, r.stderr, listing.stdout))
        return [[c.strip() for c in line.split("|")]
                for line in r.stdout.splitlines() if line.strip()]

    def expect(self, what, got, wanted):
        if got != wanted:
            raise StepFailed("%s: stored %r, expected %r" % (what, got, wanted))

    def step(self, name, fn):
        self.log("--- %s" % name)
        try:
            fn()
            self.shot(name.replace(" ", "_"))
            self.log("    ok")
            return True
        except (StepFailed, subprocess.TimeoutExpired) as e:
            self.shot("FAILED-" + name.replace(" ", "_"))
            self.failures.append((name, str(e)))
            self.log("    FAILED: %s" % e)
            self.dismiss_boxes()
            return False
        except Exception:  # a fault of the script itself
            self.failures.append((name, traceback.format_exc()))
            self.log(traceback.format_exc())
            return False

    def dismiss_boxes(self):
        """Closes a message box left open by a failed step, so the next step starts clean."""
        if not self.app:
            return
        for _ in range(4):
            others = [w for w in self.windows(None) if w != self.main]
            if not others:
                return
            self.focus(others[-1])
            self.keys("Escape")
            time.sleep(0.3)

    # --- the world around the program -------------------------------------------------

    def start_display(self):
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0",
                                 "%dx%dx24" % SCREEN, "-nolisten", "tcp", "-dpi", "96",
                                 # No auto-repeat: a key held long on a loaded machine
                                 # would type its letter many times.
                                 "-ardelay", "60000"],
                                pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(xvfb)
        number = b""
        with os.fdopen(r, "rb") as f:
            number = f.readline().strip()
        if not number:
            raise StepFailed("Xvfb did not start")
        self.display = ":" + number.decode()
        self.env = self.program_env()
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                              stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(self.out, "openbox.log"), "w"))
        self.procs.append(wm)
        # The window manager is up when it announces itself on the root window.
        self.wait("openbox", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                  self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False), 20)

    def program_env(self):
        home = os.path.join(self.work, "home")
        run = os.path.join(self.work, "run")
        bin_dir = os.path.join(self.work, "bin")
        for d in (home, run, bin_dir):
            os.makedirs(d, exist_ok=True)
        os.chmod(run, 0o700)
        # The program shares its folder with `net usershare`: not on this machine.
        with open(os.path.join(bin_dir, "net"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(bin_dir, "net"), 0o755)
        env = dict(os.environ)
        for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER"):
            env.pop(k, None)
        env.update(DISPLAY=self.display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=run, PATH=bin_dir + ":" + env.get("PATH", ""),
                   ORVA_SETTINGS=os.path.join(self.work, "settings.ini"), QT_QPA_PLATFORM="xcb",
                   LC_ALL="C.UTF-8")
        return env

    def make_program_folder(self):
        prog = os.path.join(self.work, "ORVA_INVOICE")
        os.makedirs(prog)
        os.chmod(self.work, 0o755)
        os.chmod(prog, 0o777)  # the server's own user creates the database here
        shutil.copy2(self.args.exe, os.path.join(prog, "ORVA_INVOICE"))
        self.prog = prog
        # The database lives in the test server's own folder, where the server's user may
        # open it again after the program has closed it; the program folder keeps a stand-in
        # of the default file, so the program does not restore one through the machine's
        # own server.
        self.db = os.path.join(self.fb_dbdir, "smoke_%d.fdb" % os.getpid())
        open(os.path.join(prog, "BASE_ORVA_FB_GLOBAL.FDB"), "w").close()
        with open(os.path.join(prog, "SERVEUR_ORVA_FB.ini"), "w") as f:
            f.write("[SERVEUR_ORVA_FB]\nIP=%s\nBASE=%s\n" % (self.server, self.db))
        with open(self.env["ORVA_SETTINGS"], "w") as f:
            f.write('[ORVA]\nAdminUser="SYSDBA"\nAdminPassword="%s"\n' % self.fb_password)
        os.chmod(self.env["ORVA_SETTINGS"], 0o600)
        # The empty database with the program's schema, made on the test server (an existing
        # database spares the program its restore through the machine's own server).
        with open(self.args.schema) as f:
            schema = f.read()
        script = ("CREATE DATABASE '%s:%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;\n%s"
                  % (self.server, self.db, schema))
        env = dict(self.env, ISC_USER="SYSDBA", ISC_PASSWORD=self.fb_password)
        env.pop("FIREBIRD", None)
        r = subprocess.run(["isql-fb", "-q", "-bail"], input=script, env=env,
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0 or "Statement failed" in r.stdout:
            raise StepFailed("database not created: %s %s" % (r.stdout, r.stderr))

    def start_program(self):
        log = open(os.path.join(self.out, "program.log"), "a")
        self.app = subprocess.Popen([os.path.join(self.prog, "ORVA_INVOICE")], cwd=self.prog,
                                    env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                    preexec_fn=lambda: os.umask(0o022))
        self.main = None

    def stop(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.work, ignore_errors=True)

    # --- the clerk's day ----------------------------------------------------------------

    def login(self, shots=True):
        # Frameless and untitled: found by its size among the program's windows.
        login = self.window(None, 30, size=(759, 410))
        x, y, w, h = self.geometry(login)
        if shots:
            self.shot("login", login, docs="login.png")
        # Centred on the screen, whatever the main window behind it does.
        cx, cy = x + w // 2, y + h // 2
        if abs(cx - SCREEN[0] // 2) > 8 or abs(cy - SCREEN[1] // 2) > 8:
            self.failures.append(("login window centred",
                                  "centre at %d,%d, screen centre %d,%d" % (cx, cy, SCREEN[0] // 2,
                                                                            SCREEN[1] // 2)))
        self.focus(login)
        # Enter in the list with no password is refused and puts the focus in the password.
        self.keys("Return")
        self.type("admin")
        self.keys("Return")
        self.main = self.window(TITLE_MAIN, 20)
        self.focus(self.main)
        time.sleep(0.5)

    def probe(self):
        _, _, w, h = self.geometry(self.main)
        out = self.run([self.args.probe, str(w), str(h)], timeout=60)
        for line in out.splitlines():
            key, x, y = line.rsplit(" ", 2)
            self.places[key] = (int(x), int(y))
        with open(os.path.join(self.out, "places.txt"), "w") as f:
            f.write(out)
        self.focus(self.main)

    REGISTERS = [("OPERATIONS", 1, "ACHAT"), ("OPERATIONS", 2, "VENTE"),
                 ("OPERATIONS", 3, "FOURNISSEUR"), ("OPERATIONS", 4, "CLIENT"),
                 ("PAIEMENT", 1, "Paiement Fournisseur"), ("PAIEMENT", 2, "Paiement Client")]
    COMMANDS = {"ACHAT": "B_Achat", "VENTE": "B_Vente", "FOURNISSEUR": "B_FOURNISSEUR",
                "CLIENT": "B_CLIENT", "Paiement Fournisseur": "B_Paiement_Fournisseur",
                "Paiement Client": "B_Paiement_Client"}

    def open_registers_from_dropdown(self):
        for tab, position, caption in self.REGISTERS:
            self.click("tab:" + tab)
            time.sleep(0.4)  # the drop-down is a popup of the program: no window name to wait on
            self.keys(*(["Down"] * position), "Return")
            time.sleep(1.0)
            self.alive()
            self.shot("register-" + caption.replace(" ", "_"), self.main)

    def open_registers_from_expanded_ribbon(self):
        """The way around a drop-down that fails, so that the later steps still run."""
        self.click("collapsed/RibbonPin")
        time.sleep(0.5)
        for tab, _, caption in self.REGISTERS:
            self.click("tab:" + tab)
            self.click("ribbon/" + self.COMMANDS[caption])
            time.sleep(1.0)
            self.alive()
        self.click("collapsed/RibbonPin")
        time.sleep(0.5)

    def page(self, caption):
        self.focus(self.main)
        self.click("page:" + caption)
        time.sleep(0.3)

    def add_supplier(self):
        self.page("FOURNISSEUR")
        self.click("FOURNISSEUR/B_Ajoutter_FOURNISSEUR_CLIENT")
        editor = self.window("Ajouter/Modifier")
        self.focus(editor)
        self.type("SMOKE FOURNISSEUR")
        self.keys("Tab", "Tab", "Tab", "Tab", "Tab")
        self.type("1 rue du Port")  # ADRESSE
        self.keys("Tab")
        self.type("ALGER")
        self.shot("supplier-editor", editor)
        self.keys(*["Tab"] * 9)  # ACTIVITE, the right column, then "OK"
        self.keys("space")
        self.gone(editor, "the supplier editor")
        rows = self.sql("select NOM || '|' || VILLE || '|' || ADRESSE from FOURNISSEUR_CLIENT "
                        "where F_C='F'")
        self.expect("supplier", rows, [["SMOKE FOURNISSEUR", "ALGER", "1 rue du Port"]])

    INVOICES = [("SMK-001", "15/03/2026", "2026-03-15", "1000", "190", "10", "1200"),
                ("SMK-002", "16/03/2026", "2026-03-16", "500", "95", "0", "595")]

    def add_invoices(self):
        self.page("ACHAT")
        for number, typed_date, _, ht, tva, timbre, _ in self.INVOICES:
            self.click("ACHAT/B_Ajoutter_OPERATION")
            editor = self.window("Ajouter / Modifier Operation")
            self.focus(editor)
            self.type("SMOKE")  # the partner list searches as it is typed
            self.keys("Tab", "Tab")  # FACT/BL stays "Facture"
            self.type(number)
            self.keys("Tab")
            self.type(typed_date)
            self.keys("Tab", "Tab")  # MOD REG stays as preset
            for value in (ht, tva, timbre):
                self.type(value)
                self.keys("Tab")
            self.keys("Tab")  # REMISE stays 0
            self.type("smoke test")
            self.shot("invoice-editor-" + number, editor)
            self.keys("Tab", "space")  # "OK"
            try:
                self.gone(editor, "the invoice editor (a refusal leaves it open)", 8)
            except StepFailed:
                self.shot("invoice-refused-" + number)
                self.dismiss_boxes()
                self.focus(editor)
                self.keys("Escape")
                raise
        rows = self.sql("select N_FACTURE_BL || '|' || DATEP || '|' || TOTAL_TTC || '|' || REST "
                        "|| '|' || coalesce(REGLER, 0) from OPERATION where F_C='F' order by NUM")
        wanted = [[n, iso, ttc, ttc, "0"] for n, _, iso, _, _, _, ttc in self.INVOICES]
        self.expect("invoices", [[r[0], r[1], amount(r[2]), amount(r[3]), amount(r[4])]
                                 for r in rows], wanted)

    def seed_invoices(self):
        """Invoices stored directly, so that the payment steps run even when typing failed."""
        if self.sql("select count(*) from OPERATION where F_C='F'") != [["0"]]:
            self.sql("delete from OPERATION where F_C='F'")
        code = self.sql("select CODE from FOURNISSEUR_CLIENT where F_C='F'")
        if not code:
            self.sql("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 1, "
                     "'SMOKE FOURNISSEUR')")
            code = [["1"]]
        for i, (n, _, iso, ht, tva, timbre, ttc) in enumerate(self.INVOICES, 1):
            self.sql("insert into OPERATION (F_C, NUM, CODE, FACT_BL, N_FACTURE_BL, DATEP, "
                     "MOD_REG, TOTAL_HT, TOTAL_TVA, TIMBRE, REMISE, TOTAL_TTC, REGLER, REST) "
                     "values ('F', %d, %s, 'Facture', '%s', '%s', 'Cheque', %s, %s, %s, 0, %s, 0, "
                     "%s)" % (i, code[0][0], n, iso, ht, tva, timbre, ttc, ttc))

    def new_payment(self, account, reference, montant):
        """"Nouveau", then the payment typed field by field."""
        self.page("Paiement Fournisseur")
        self.click("Paiement Fournisseur/Nouveau")
        time.sleep(0.5)
        # Date preset to today; Enter moves on through partner, account, reference, date.
        self.keys("Return")
        self.type("SMOKE")
        self.keys("Return")
        self.type(account)
        self.keys("Return")
        if reference:
            self.type(reference)
        self.keys("Return", "Return")
        self.type(montant)

    def pay(self):
        self.new_payment("BNA AGENCE 1", "CHQ-001", "1795")
        self.keys("Tab")
        self.click("Paiement Fournisseur/Paiement/Ajoutter1")
        picker = self.window("Select Facture")
        self.focus(picker)
        time.sleep(0.3)
        # Tick both invoices in the SELECT column, from the keyboard.
        self.keys("Home", "Right", "Right", "Right", "Right", "space", "Down", "space")
        time.sleep(0.3)
        self.shot("invoice-picker", picker, docs="F_select_fact.png")
        self.click("select/Sauvgarder", picker)
        self.gone(picker, "the invoice picker")
        rows = self.sql("select NUM_PAIEMENT || '|' || CODE || '|' || COMPTE || '|' || "
                        "N_CHEQUE_RECU || '|' || MONTANT_PAIEMENT || '|' || VALIDE "
                        "from LISTE_PAIEMENT where F_C='F'")
        self.expect("payment", [r[:4] + [amount(r[4]), r[5]] for r in rows],
                    [["1", "1", "BNA AGENCE 1", "CHQ-001", "1795", "0"]])
        lines = self.sql("select NUM from LISTE_PAIEMENT_LIG where F_C='F' and NUM_PAIEMENT=1 "
                         "order by NUM")
        self.expect("payment lines", lines, [["1"], ["2"]])

    def settled(self):
        rows = self.sql("select coalesce(REGLER, 0) || '|' || REST from OPERATION where F_C='F' "
                        "order by NUM")
        return [[amount(a), amount(b)] for a, b in rows]

    def validate(self):
        self.page("Paiement Fournisseur")
        self.click("Paiement Fournisseur/Valider")
        time.sleep(1.0)
        self.shot("payment-validated", self.main, docs="F_Paiement_Facture.png")
        self.expect("validated", self.sql("select VALIDE from LISTE_PAIEMENT where F_C='F'"),
                    [["1"]])
        self.expect("invoices settled", self.settled(), [["1200", "0"], ["595", "0"]])

    def revert(self):
        self.click("Paiement Fournisseur/Valider")  # now "Modifier": reverts
        time.sleep(1.0)
        self.expect("reverted", self.sql("select VALIDE from LISTE_PAIEMENT where F_C='F'"),
                    [["0"]])
        self.expect("invoices open again", self.settled(), [["0", "1200"], ["0", "595"]])
        self.click("Paiement Fournisseur/Valider")  # and validated again for the print
        time.sleep(1.0)
        self.expect("validated again", self.settled(), [["1200", "0"], ["595", "0"]])

    def print_pdf(self):
        pdf = os.path.join(self.out, "paiements.pdf")
        self.click("Paiement Fournisseur/B_Imprimer")
        preview = self.window("Aperçu", 30)
        self.focus(preview)
        time.sleep(0.5)
        self.shot("preview", preview)
        self.click("preview/A_ExportPdf", preview)
        dialog = self.window("Exporter en PDF")
        self.focus(dialog)
        self.keys("ctrl+a")
        self.type(pdf)
        self.keys("Return")
        self.gone(dialog, "the PDF file dialog")
        self.wait("the PDF file", lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0)
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
        for word in ("SMOKE FOURNISSEUR", "1 795.00"):
            if word not in text:
                raise StepFailed("the PDF lacks %r" % word)
        self.focus(preview)
        self.keys("Escape")
        self.gone(preview, "the preview")

    def export_xlsx(self):
        xlsx = os.path.join(self.out, "paiements.xlsx")
        self.page("Paiement Fournisseur")
        self.click("Paiement Fournisseur/B_Excel")
        dialog = self.wait("the save dialog", lambda: (self.windows("Enregistrer sous") or
                                                       self.windows("Save As") or [None])[0])
        self.focus(dialog)
        self.keys("ctrl+a")
        self.type(xlsx)
        self.keys("Return")
        question = self.window("Confirm")
        self.focus(question)
        self.keys("n")  # "Non": not opened
        self.gone(question, "the question")
        mode = stat.S_IMODE(os.stat(xlsx).st_mode)
        if mode != 0o644:
            raise StepFailed("workbook mode %o, a new file of this user gets 644" % mode)
        check = ("import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).active; "
                 "print(ws.title); print([c.value for c in ws[2]])")
        out = subprocess.run(["/usr/bin/python3", "-c", check, xlsx], capture_output=True,
                             text=True).stdout.splitlines()
        if not out or out[0] != "Feuil1" or "1795" not in out[1].replace(".0", ""):
            raise StepFailed("workbook content: %r" % out)

    def pictures(self):
        """The README's pictures of the registers, now that they hold the day's work."""
        for caption in ("CLIENT", "VENTE", "FOURNISSEUR", "ACHAT"):
            self.page(caption)
            time.sleep(0.5)
            self.shot("register-" + caption, self.main, docs="register_%s.png" % caption.lower())
        self.shot("main", self.main, docs="main.png")
        self.page("Paiement Fournisseur")
        self.click("Paiement Fournisseur/tab:Liste Des Paiements")
        time.sleep(0.5)
        self.shot("payments-list", self.main)

    def close_with_pending_edit(self):
        self.new_payment("CCP", "", "50")
        self.focus(self.main)
        self.keys("alt+F4")
        # The exit question, and the question whether to store the payment being typed.
        answered = []
        end = time.time() + 30
        while self.app.poll() is None:
            if time.time() > end:
                raise StepFailed("the program did not end (answers: %s)" % ", ".join(answered))
            for w in self.windows("Confirmation"):
                self.focus(w)
                self.keys("space")  # "Oui" has the focus
                answered.append("Confirmation")
            for w in self.windows("ORVA INVOICE"):
                if self.geometry(w)[2] < 700:
                    self.shot("store-question", w)
                    self.focus(w)
                    self.keys("o")  # "Oui": store it
                    answered.append("store")
            time.sleep(0.2)
        code = self.app.returncode
        self.app = None
        if code != 0:
            raise StepFailed("the program ended with %s%s" % (code, self.stderr_tail()))
        rows = self.sql("select MONTANT_PAIEMENT from LISTE_PAIEMENT where F_C='F' and "
                        "NUM_PAIEMENT=2")
        if [[amount(r[0])] for r in rows] != [["50"]]:
            raise StepFailed("the payment being typed was not stored (answers: %s)"
                             % ", ".join(answered))

    def day(self):
        self.start_display()
        self.make_program_folder()
        self.start_program()
        if not self.step("log in", self.login):
            return
        self.step("probe the windows' places", self.probe)
        if not self.step("open every register from the collapsed ribbon's drop-down",
                         self.open_registers_from_dropdown):
            if not self.app:
                self.start_program()
                self.login(shots=False)
            self.step("open the registers from the expanded ribbon instead",
                      self.open_registers_from_expanded_ribbon)
        self.shot("registers", self.main)
        self.step("add a supplier by typing", self.add_supplier)
        if not self.step("add two invoices by typing", self.add_invoices):
            self.seed_invoices()
        for name, fn in (("pay the invoices", self.pay), ("validate the payment", self.validate),
                         ("revert and validate again", self.revert),
                         ("print the payments to PDF", self.print_pdf),
                         ("export the payments to xlsx", self.export_xlsx),
                         ("pictures of the registers", self.pictures),
                         ("close with a payment being typed", self.close_with_pending_edit)):
            if not self.app:
                self.failures.append((name, "not run: the program is no longer running"))
                continue
            self.step(name, fn)


def amount(text):
    """A stored double as the test writes it: 1200.0000 -> 1200, 1.5 -> 1.5."""
    try:
        v = float(text)
    except ValueError:
        return text
    return ("%.4f" % v).rstrip("0").rstrip(".")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--exe", required=True)
    p.add_argument("--probe", required=True)
    p.add_argument("--fb-dir", required=True)
    p.add_argument("--schema", required=True)
    p.add_argument("--out", required=True)
    args = p.parse_args()
    for tool in ("Xvfb", "openbox", "xdotool", "xprop", "import", "isql-fb", "pdftotext"):
        if not shutil.which(tool):
            print("missing %s (scripts/install-deps.sh)" % tool)
            return 1
    smoke = Smoke(args)
    try:
        smoke.day()
    except StepFailed as e:
        smoke.failures.append(("set-up", str(e)))
    finally:
        smoke.stop()
    print("\nScreenshots in %s" % smoke.out)
    if smoke.failures:
        print("FAILED steps:")
        for name, why in smoke.failures:
            print("  - %s: %s" % (name, why.strip()))
        return 1
    print("Every step passed.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
