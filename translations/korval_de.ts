<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>Autostart</name>
    <message>
        <source>Cannot write autostart entry %1: %2</source>
        <translation>Der Autostart-Eintrag %1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Cannot remove autostart entry %1: %2</source>
        <translation>Der Autostart-Eintrag %1 kann nicht entfernt werden: %2</translation>
    </message>
    <message>
        <source>the program&apos;s path holds a control character</source>
        <translation>der Pfad des Programms enthält ein Steuerzeichen</translation>
    </message>
    <message>
        <source>the program&apos;s path is not valid UTF-8</source>
        <translation>der Pfad des Programms ist kein gültiges UTF-8</translation>
    </message>
    <message>
        <source>cannot make the folder %1: %2</source>
        <translation>der Ordner %1 kann nicht angelegt werden: %2</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>--locate needs a file name</source>
        <translation>--locate braucht einen Dateinamen</translation>
    </message>
    <message>
        <source>unexpected argument %1</source>
        <translation>unerwartetes Argument %1</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 braucht einen Wert</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>unbekannte Option %1</translation>
    </message>
</context>
<context>
    <name>ErrorReport</name>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>IniProfile</name>
    <message>
        <source>Cannot write settings file %1: %2</source>
        <translation>Die Einstellungsdatei %1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>sie ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>the file is read-only</source>
        <translation>die Datei ist schreibgeschützt</translation>
    </message>
    <message>
        <source>its folder cannot be made</source>
        <translation>ihr Ordner kann nicht angelegt werden</translation>
    </message>
</context>
<context>
    <name>IntText</name>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; ist keine gültige ganze Zahl</translation>
    </message>
</context>
<context>
    <name>KORVAL</name>
    <message>
        <source>Channel %1: bad reply to &quot;%2&quot;: &quot;%3&quot; (%4)</source>
        <translation>Kanal %1: ungültige Antwort auf &quot;%2&quot;: &quot;%3&quot; (%4)</translation>
    </message>
</context>
<context>
    <name>Program</name>
    <message>
        <source>usage: KORVALRemote [--minimized] [Qt options]
       KORVALRemote --help | --version | --locate NAME
Watches and steers a two-channel ISDN line server from the desktop&apos;s tray.
One copy runs per settings file: a second start with the same settings file
shows the running copy&apos;s window and ends.
  --minimized    start in the tray with the window hidden (shown where the
                 desktop has no tray)
  --help         show this help and exit
  --version      show the version and exit
  --locate NAME  print where the data file NAME (a sound cue such as Green.Wav,
                 or KORVALREMOTE.html) is found, and exit; exit 1 when it is not
Qt&apos;s own options (-platform NAME, -display DISPLAY, -style NAME, ...) are accepted.
</source>
        <translation>Aufruf: KORVALRemote [--minimized] [Qt-Optionen]
        KORVALRemote --help | --version | --locate NAME
Überwacht und steuert einen ISDN-Leitungsserver mit zwei Kanälen vom
Infobereich des Desktops aus. Je Einstellungsdatei läuft eine Kopie: ein
zweiter Start mit derselben Einstellungsdatei zeigt das Fenster der
laufenden Kopie und endet.
  --minimized    im Infobereich starten, das Fenster verborgen (angezeigt,
                 wo der Desktop keinen Infobereich hat)
  --help         diese Hilfe zeigen und beenden
  --version      die Version zeigen und beenden
  --locate NAME  ausgeben, wo die Datendatei NAME (ein Ton wie Green.Wav oder
                 KORVALREMOTE.html) gefunden wird, und beenden; Exit-Code 1,
                 wenn sie nicht gefunden wird
Qts eigene Optionen (-platform NAME, -display DISPLAY, -style NAME, ...) werden
angenommen.
</translation>
    </message>
    <message>
        <source>Settings file: %1
</source>
        <translation>Einstellungsdatei: %1
</translation>
    </message>
</context>
<context>
    <name>RegularFile</name>
    <message>
        <source>it is not a regular file</source>
        <translation>es ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>es ist ein Ordner</translation>
    </message>
    <message>
        <source>it is a named pipe (FIFO)</source>
        <translation>es ist eine benannte Pipe (FIFO)</translation>
    </message>
    <message>
        <source>it is a device</source>
        <translation>es ist ein Gerät</translation>
    </message>
    <message>
        <source>it is a socket</source>
        <translation>es ist ein Socket</translation>
    </message>
    <message>
        <source>it is a link to nothing</source>
        <translation>es ist ein Verweis ins Leere</translation>
    </message>
</context>
<context>
    <name>SaveWhole</name>
    <message>
        <source>it belongs to another user, and a new copy could not be given to them (%1)</source>
        <translation>sie gehört einem anderen Benutzer, dem die neue Fassung nicht übergeben werden konnte (%1)</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>sie ist keine gewöhnliche Datei</translation>
    </message>
</context>
<context>
    <name>TCall</name>
    <message>
        <source>hung up here</source>
        <translation>hier aufgelegt</translation>
    </message>
    <message>
        <source>server lost</source>
        <translation>Server verloren</translation>
    </message>
    <message>
        <source>ended by server</source>
        <translation>vom Server beendet</translation>
    </message>
</context>
<context>
    <name>TCallLogFile</name>
    <message>
        <source>Cannot make the folder %1</source>
        <translation>Der Ordner %1 kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>%1 is read-only</source>
        <translation>%1 ist schreibgeschützt</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>%1 lässt sich nicht öffnen: %2</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>%1 lässt sich nicht lesen: %2</translation>
    </message>
    <message>
        <source>%1 of %2 bytes written</source>
        <translation>%1 von %2 Bytes geschrieben</translation>
    </message>
    <message>
        <source>Cannot write %1 (%2), and its last line is incomplete</source>
        <translation>%1 lässt sich nicht schreiben (%2), und seine letzte Zeile ist unvollständig</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>%1 lässt sich nicht schreiben: %2</translation>
    </message>
    <message>
        <source>The call log %1 cannot be used: %2. Move it out of the way, and a new log is started there.</source>
        <translation>Das Anrufprotokoll %1 ist nicht nutzbar: %2. Wird es beiseitegeschoben, beginnt dort ein neues Protokoll.</translation>
    </message>
</context>
<context>
    <name>TChannelPanel</name>
    <message>
        <source>Channel %1</source>
        <translation>Kanal %1</translation>
    </message>
    <message>
        <source>No User</source>
        <translation>Kein Benutzer</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <comment>state, user</comment>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <comment>connecting to user</comment>
        <translation>%1 mit %2</translation>
    </message>
</context>
<context>
    <name>TChannelState</name>
    <message>
        <source>no server</source>
        <translation>kein Server</translation>
    </message>
    <message>
        <source>online</source>
        <translation>verbunden</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>verbindet</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>getrennt</translation>
    </message>
    <message>
        <source>state %1</source>
        <translation>Zustand %1</translation>
    </message>
</context>
<context>
    <name>THelpViewer</name>
    <message>
        <source>KORVAL Remote Control Help</source>
        <translation>KORVAL Remote Control Hilfe</translation>
    </message>
    <message>
        <source>Help is not available</source>
        <translation>Die Hilfe ist nicht verfügbar</translation>
    </message>
    <message>
        <source>The help file %1 (%2) was not found in any of the folders where the program looks for it.</source>
        <translation>Die Hilfedatei %1 (%2) wurde in keinem der Ordner gefunden, in denen das Programm sie sucht.</translation>
    </message>
    <message>
        <source>The help file %1 (%2) was not found in its folder.</source>
        <translation>Die Hilfedatei %1 (%2) wurde in ihrem Ordner nicht gefunden.</translation>
    </message>
    <message>
        <source>Looked in:</source>
        <translation>Gesucht in:</translation>
    </message>
    <message>
        <source>The program names no help file.</source>
        <translation>Das Programm nennt keine Hilfedatei.</translation>
    </message>
</context>
<context>
    <name>THistoryForm</name>
    <message>
        <source>KORVAL History</source>
        <translation>KORVAL Verlauf</translation>
    </message>
    <message>
        <source>Traffic of both channels</source>
        <translation>Datenverkehr beider Kanäle</translation>
    </message>
    <message>
        <source>&amp;Calls:</source>
        <translation>&amp;Verbindungen:</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Verbindungen</translation>
    </message>
    <message>
        <source>Keep a call &amp;log file</source>
        <translation>&amp;Protokoll führen</translation>
    </message>
    <message>
        <source>Desktop &amp;notifications</source>
        <translation>&amp;Benachrichtigungen</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>&amp;Exportieren...</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>KORVAL Remote Control
by the KORVAL line team</source>
        <translation>KORVAL Remote Control
vom KORVAL-Team</translation>
    </message>
    <message>
        <source>&amp;Dial</source>
        <translation>&amp;Wählen</translation>
    </message>
    <message>
        <source>No User</source>
        <translation>Kein Benutzer</translation>
    </message>
    <message>
        <source>Sent:</source>
        <translation>Gesendet:</translation>
    </message>
    <message>
        <source>Received:</source>
        <translation>Empfangen:</translation>
    </message>
    <message>
        <source>&amp;Program</source>
        <translation>&amp;Programm</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Select...</source>
        <translation>A&amp;uswählen...</translation>
    </message>
    <message>
        <source>&amp;History...</source>
        <translation>&amp;Verlauf...</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Über</translation>
    </message>
    <message>
        <source>&amp;Dial  [No User]</source>
        <translation>&amp;Wählen  [Kein Benutzer]</translation>
    </message>
    <message>
        <source>Trying to connect...(%1)</source>
        <translation>Verbindungsversuch...(%1)</translation>
    </message>
    <message>
        <source>Error while connecting to KORVAL-Pipe</source>
        <translation>Fehler beim Verbinden mit der KORVAL-Pipe</translation>
    </message>
    <message>
        <source>Connecting to %1</source>
        <translation>Verbinde mit %1</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>Set the socket in Program &gt; Settings.</source>
        <translation>Socket unter Programm &gt; Einstellungen eintragen.</translation>
    </message>
    <message>
        <source>Trying again every %1 s.</source>
        <translation>Neuer Versuch alle %1 s.</translation>
    </message>
    <message>
        <source>Hang&amp;up</source>
        <translation>&amp;Auflegen</translation>
    </message>
    <message>
        <source>Show &amp;Window</source>
        <translation>&amp;Fenster anzeigen</translation>
    </message>
    <message>
        <source>&amp;Contents</source>
        <translation>&amp;Inhalt</translation>
    </message>
    <message>
        <source>Hang&amp;up  [No User]</source>
        <translation>&amp;Auflegen  [Kein Benutzer]</translation>
    </message>
    <message>
        <source>Dialling %1 was refused</source>
        <translation>Wählen von %1 abgelehnt</translation>
    </message>
    <message>
        <source>Hanging up %1 was refused</source>
        <translation>Auflegen von %1 abgelehnt</translation>
    </message>
    <message>
        <source>Dialling %1 was refused: %2</source>
        <translation>Wählen von %1 abgelehnt: %2</translation>
    </message>
    <message>
        <source>Hanging up %1 was refused: %2</source>
        <translation>Auflegen von %1 abgelehnt: %2</translation>
    </message>
    <message>
        <source>Dialling %1: no reply from the line server</source>
        <translation>Wählen von %1: keine Antwort vom Leitungsserver</translation>
    </message>
    <message>
        <source>Hanging up %1: no reply from the line server</source>
        <translation>Auflegen von %1: keine Antwort vom Leitungsserver</translation>
    </message>
    <message>
        <source>Dialling %1: no connection to the line server</source>
        <translation>Wählen von %1: keine Verbindung zum Leitungsserver</translation>
    </message>
    <message>
        <source>Hanging up %1: no connection to the line server</source>
        <translation>Auflegen von %1: keine Verbindung zum Leitungsserver</translation>
    </message>
    <message>
        <source>The user list did not end.</source>
        <translation>Die Benutzerliste endete nicht.</translation>
    </message>
</context>
<context>
    <name>TOpenFailure</name>
    <message>
        <source>not a usable socket path (empty or too long)</source>
        <translation>kein brauchbarer Socket-Pfad (leer oder zu lang)</translation>
    </message>
    <message>
        <source>no such file</source>
        <translation>Datei nicht vorhanden</translation>
    </message>
    <message>
        <source>not a socket</source>
        <translation>kein Socket</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>connection refused (no server is listening)</source>
        <translation>Verbindung abgelehnt (kein Server wartet darauf)</translation>
    </message>
    <message>
        <source>the server takes no connections</source>
        <translation>der Server nimmt keine Verbindungen an</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>TSingleInstance</name>
    <message>
        <source>cannot make %1: %2</source>
        <translation>%1 kann nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>cannot look at %1: %2</source>
        <translation>%1 kann nicht geprüft werden: %2</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 ist kein Ordner</translation>
    </message>
    <message>
        <source>%1 belongs to another user</source>
        <translation>%1 gehört einem anderen Benutzer</translation>
    </message>
    <message>
        <source>%1 is open to other users</source>
        <translation>%1 ist für andere Benutzer zugänglich</translation>
    </message>
</context>
<context>
    <name>TTrayController</name>
    <message>
        <source>No connection to the line server</source>
        <translation>Keine Verbindung zum Leitungsserver</translation>
    </message>
    <message>
        <source>Channel 1: %1; Channel 2: %2</source>
        <translation>Kanal 1: %1; Kanal 2: %2</translation>
    </message>
    <message>
        <source>&amp;Dial %1</source>
        <translation>&amp;Wählen %1</translation>
    </message>
    <message>
        <source>Hang&amp;up %1</source>
        <translation>&amp;Auflegen %1</translation>
    </message>
    <message>
        <source>No connection to the line server: %1</source>
        <translation>Keine Verbindung zum Leitungsserver: %1</translation>
    </message>
</context>
<context>
    <name>TVersionLabel</name>
    <message>
        <source>&lt; No Data Available &gt;</source>
        <translation>&lt; Keine Daten verfügbar &gt;</translation>
    </message>
    <message>
        <source>&lt; Error retrieving version info &gt;</source>
        <translation>&lt; Fehler beim Lesen der Versionsinfo &gt;</translation>
    </message>
    <message>
        <source>&lt; Error retrieving translation info &gt;</source>
        <translation>&lt; Fehler beim Lesen der Sprachinfo &gt;</translation>
    </message>
    <message>
        <source>&lt; Error retrieving string version info &gt;</source>
        <translation>&lt; Fehler beim Lesen der Versionstexte &gt;</translation>
    </message>
    <message>
        <source>&lt; No Version Info &gt;</source>
        <translation>&lt; Keine Versionsinfo &gt;</translation>
    </message>
</context>
<context>
    <name>TfrmAbout</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Version </source>
        <translation>Version </translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TfrmSettings</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Enable Sound Feature</source>
        <translation>Töne einschalten</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Bei Anmeldung starten</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Line server &amp;socket:</source>
        <translation>&amp;Socket des Leitungsservers:</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;Durchsuchen...</translation>
    </message>
    <message>
        <source>E.g. /run/korval/korval.cmd or a socket forwarded by ssh</source>
        <translation>Z. B. /run/korval/korval.cmd oder ein Socket über ssh</translation>
    </message>
    <message>
        <source>&amp;Refresh Interval (in ms):</source>
        <translation>Ak&amp;tualisierung (in ms):</translation>
    </message>
    <message>
        <source>Line server socket</source>
        <translation>Socket des Leitungsservers</translation>
    </message>
</context>
<context>
    <name>korval::TCallTableModel</name>
    <message>
        <source>Channel</source>
        <translation>Kanal</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Beginn</translation>
    </message>
    <message>
        <source>End</source>
        <translation>Ende</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Gesendet</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Empfangen</translation>
    </message>
    <message>
        <source>Ended</source>
        <translation>Beendet</translation>
    </message>
</context>
<context>
    <name>korval::THistoryForm</name>
    <message>
        <source>Export Calls</source>
        <translation>Verbindungen exportieren</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>KORVAL calls.csv</source>
        <translation>KORVAL-Verbindungen.csv</translation>
    </message>
    <message>
        <source>Cannot export the calls to %1: %2</source>
        <translation>Die Verbindungen können nicht nach %1 exportiert werden: %2</translation>
    </message>
</context>
<context>
    <name>korval::THistoryService</name>
    <message>
        <source>%1 online on channel %2</source>
        <translation>%1 verbunden auf Kanal %2</translation>
    </message>
    <message>
        <source>Line to %1 dropped after %2</source>
        <translation>Leitung zu %1 nach %2 getrennt</translation>
    </message>
    <message>
        <source>Lost contact with the line server</source>
        <translation>Verbindung zum Leitungsserver verloren</translation>
    </message>
</context>
<context>
    <name>korval::TSingleInstance</name>
    <message>
        <source>%1; a copy already running is not looked for</source>
        <translation>%1; nach einer schon laufenden Kopie wird nicht gesucht</translation>
    </message>
    <message>
        <source>%1 is not a socket of this user; a copy already running is not looked for</source>
        <translation>%1 ist kein Socket dieses Benutzers; nach einer schon laufenden Kopie wird nicht gesucht</translation>
    </message>
    <message>
        <source>%1 is served by another user; a copy already running is not looked for</source>
        <translation>%1 wird von einem anderen Benutzer bedient; nach einer schon laufenden Kopie wird nicht gesucht</translation>
    </message>
    <message>
        <source>cannot remove %1: %2; a copy already running is not looked for</source>
        <translation>%1 kann nicht entfernt werden: %2; nach einer schon laufenden Kopie wird nicht gesucht</translation>
    </message>
    <message>
        <source>cannot look at %1: %2; a copy already running is not looked for</source>
        <translation>%1 kann nicht geprüft werden: %2; nach einer schon laufenden Kopie wird nicht gesucht</translation>
    </message>
    <message>
        <source>cannot listen on %1: %2; a second start will not find this one</source>
        <translation>an %1 kann nicht gelauscht werden: %2; ein zweiter Start findet dieses Programm nicht</translation>
    </message>
</context>
<context>
    <name>korval::TTrafficGraph</name>
    <message>
        <source>Channel 1</source>
        <translation>Kanal 1</translation>
    </message>
    <message>
        <source>Channel 2</source>
        <translation>Kanal 2</translation>
    </message>
    <message>
        <source>cps</source>
        <translation>cps</translation>
    </message>
    <message>
        <source>received (solid)</source>
        <translation>empfangen (durchgezogen)</translation>
    </message>
    <message>
        <source>sent (dashed)</source>
        <translation>gesendet (gestrichelt)</translation>
    </message>
    <message>
        <source>connecting (hatched)</source>
        <translation>verbindet (schraffiert)</translation>
    </message>
    <message>
        <source>online</source>
        <translation>verbunden</translation>
    </message>
    <message>
        <source>−%1 min</source>
        <translation>−%1 min</translation>
    </message>
    <message>
        <source>now</source>
        <translation>jetzt</translation>
    </message>
</context>
<context>
    <name>korvalctl</name>
    <message>
        <source>Without --pipe, the pipe is Pipename from KORVALRC.INI: beside korvalctl, or in
~/.config/korval/ (or $XDG_CONFIG_HOME/korval/) for an installed korvalctl.</source>
        <translation>Ohne --pipe ist die Pipe der Pipename aus KORVALRC.INI: neben korvalctl, oder in
~/.config/korval/ (oder $XDG_CONFIG_HOME/korval/) für ein installiertes korvalctl.</translation>
    </message>
    <message>
        <source>watch asks for both channels&apos; status every MS milliseconds (100 to 99999,
default 1000) and prints a line each time a channel&apos;s state or user changes:
time (ISO 8601, local, with its offset), channel, old state, new state, user.
The old state is - on the first line of each channel. SIGINT or SIGTERM ends
it with status 0. A failed request reopens the pipe (3 attempts, 500 ms apart)
and asks again; when that fails too, the server is lost: status 1.</source>
        <translation>watch fragt alle MS Millisekunden (100 bis 99999, Vorgabe 1000) den Zustand
beider Kanäle ab und gibt eine Zeile aus, wann immer sich Zustand oder Benutzer
eines Kanals ändert: Zeit (ISO 8601, örtlich, mit Versatz), Kanal, alter
Zustand, neuer Zustand, Benutzer. Der alte Zustand ist - in der ersten Zeile
jedes Kanals. SIGINT oder SIGTERM beendet es mit Status 0. Eine fehlgeschlagene
Anfrage öffnet die Pipe neu (3 Versuche, 500 ms Abstand) und fragt erneut;
scheitert auch das, ist der Server verloren: Status 1.</translation>
    </message>
    <message>
        <source>--json comes after the command, before or after its other arguments: users
prints one JSON array of names, status one array of objects with channel,
state, user, sent, received, time and seconds, watch one object a line with
time, channel, old (null at first), new and user. A name that is not UTF-8
has one character a byte, and its bytes in lower-case hex in user_bytes; the
array of users holds {&quot;name&quot;: ..., &quot;name_bytes&quot;: ...} in its place.</source>
        <translation>--json steht nach dem Befehl, vor oder nach seinen anderen Argumenten: users
gibt ein JSON-Array von Namen aus, status ein Array von Objekten mit channel,
state, user, sent, received, time und seconds, watch ein Objekt je Zeile mit
time, channel, old (anfangs null), new und user. Ein Name, der kein UTF-8 ist,
hat ein Zeichen je Byte und seine Bytes in kleingeschriebenem Hex in
user_bytes; das Array der Benutzer enthält an seiner Stelle
{&quot;name&quot;: ..., &quot;name_bytes&quot;: ...}.</translation>
    </message>
    <message>
        <source>the server sent no user list</source>
        <translation>der Server hat keine Benutzerliste gesendet</translation>
    </message>
    <message>
        <source>the user list ended early: the server stopped answering or never ended it</source>
        <translation>die Benutzerliste endete zu früh: der Server antwortete nicht mehr oder beendete sie nie</translation>
    </message>
    <message>
        <source>no channel status from the server</source>
        <translation>kein Kanalzustand vom Server</translation>
    </message>
    <message>
        <source>cannot open the pipe %1</source>
        <translation>die Pipe %1 lässt sich nicht öffnen</translation>
    </message>
    <message>
        <source>cannot write to standard output: %1</source>
        <translation>in die Standardausgabe kann nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>--json applies to users, status and watch</source>
        <translation>--json gilt für users, status und watch</translation>
    </message>
    <message>
        <source>USER has a bad escape: write a backslash as \\ and a byte as \xHH (not \x00)</source>
        <translation>USER hat ein ungültiges Escape: einen Backslash als \\ und ein Byte als \xHH schreiben (nicht \x00)</translation>
    </message>
    <message>
        <source>--interval takes a whole number of milliseconds from 100 to 99999</source>
        <translation>--interval nimmt eine ganze Zahl von Millisekunden von 100 bis 99999</translation>
    </message>
    <message>
        <source>lost the server: no status of channel %1, even after reopening the pipe</source>
        <translation>Server verloren: kein Zustand von Kanal %1, auch nach dem erneuten Öffnen der Pipe</translation>
    </message>
    <message>
        <source>cannot write to standard output</source>
        <translation>in die Standardausgabe kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>usage: korvalctl [--pipe PATH] users [--json]
       korvalctl [--pipe PATH] status [1|2] [--json]
       korvalctl [--pipe PATH] dial USER
       korvalctl [--pipe PATH] hangup USER
       korvalctl [--pipe PATH] watch [--interval MS] [--json]
       korvalctl --help | --version</source>
        <translation>Aufruf: korvalctl [--pipe PATH] users [--json]
        korvalctl [--pipe PATH] status [1|2] [--json]
        korvalctl [--pipe PATH] dial USER
        korvalctl [--pipe PATH] hangup USER
        korvalctl [--pipe PATH] watch [--interval MS] [--json]
        korvalctl --help | --version</translation>
    </message>
    <message>
        <source>Exit status: 0 success; 1 the pipe cannot be opened, an exchange fails, the
server refuses or watch lost the server; 2 bad usage, with one line on stderr
saying what was wrong.</source>
        <translation>Exit-Status: 0 Erfolg; 1 die Pipe lässt sich nicht öffnen, ein Austausch
scheitert, der Server lehnt ab oder watch hat den Server verloren; 2 falscher
Aufruf, mit einer Zeile auf stderr, die sagt, was falsch war.</translation>
    </message>
    <message>
        <source>%1; see korvalctl --help</source>
        <translation>%1; siehe korvalctl --help</translation>
    </message>
    <message>
        <source>no answer to the dial</source>
        <translation>keine Antwort auf das Wählen</translation>
    </message>
    <message>
        <source>no answer to the hang-up</source>
        <translation>keine Antwort auf das Auflegen</translation>
    </message>
    <message>
        <source>dial refused; the server said: %1</source>
        <translation>Wählen abgelehnt; der Server sagte: %1</translation>
    </message>
    <message>
        <source>hang-up refused; the server said: %1</source>
        <translation>Auflegen abgelehnt; der Server sagte: %1</translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <translation>„%1“</translation>
    </message>
    <message>
        <source>%1 needs the name of a USER</source>
        <translation>%1 braucht den Namen eines Benutzers (USER)</translation>
    </message>
    <message>
        <source>%1 takes one USER; quote a name that holds blanks</source>
        <translation>%1 nimmt einen USER; einen Namen mit Leerzeichen in Anführungszeichen setzen</translation>
    </message>
    <message>
        <source>--json comes after the command</source>
        <translation>--json steht nach dem Befehl</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>unbekannte Option %1</translation>
    </message>
    <message>
        <source>unknown command %1</source>
        <translation>unbekannter Befehl %1</translation>
    </message>
    <message>
        <source>status takes one channel, or none for both</source>
        <translation>status nimmt einen Kanal, oder keinen für beide</translation>
    </message>
    <message>
        <source>no channel %1: the channels are 1 and 2</source>
        <translation>kein Kanal %1: die Kanäle sind 1 und 2</translation>
    </message>
    <message>
        <source>unexpected argument %1 for %2</source>
        <translation>unerwartetes Argument %1 für %2</translation>
    </message>
    <message>
        <source>--pipe needs a PATH</source>
        <translation>--pipe braucht einen PATH</translation>
    </message>
    <message>
        <source>no command given</source>
        <translation>kein Befehl angegeben</translation>
    </message>
    <message>
        <source>cannot open the pipe %1: %2</source>
        <translation>die Pipe %1 lässt sich nicht öffnen: %2</translation>
    </message>
    <message numerus="yes">
        <source>lost the server: cannot reopen the pipe %1 (%n attempts): %2</source>
        <translation>
            <numerusform>Server verloren: die Pipe %1 lässt sich nicht wieder öffnen (%n Versuch): %2</numerusform>
            <numerusform>Server verloren: die Pipe %1 lässt sich nicht wieder öffnen (%n Versuche): %2</numerusform>
        </translation>
    </message>
    <message>
        <source>users prints one name a line; status one line a channel: channel (1 or 2),
state, user, bytes sent, bytes received, online time, separated by tabs. Names
are written with backslash escapes, so that every record stays on one line:
\\ for a backslash, \t, \n, \r, and \xHH for other bytes below 0x20 and for
0x7F; other bytes pass unchanged. USER takes the same escapes, so a name goes
back as users printed it. A command that fails prints nothing on stdout, but
for the lines watch has printed before; a refused dial or hangup prints the
server&apos;s reply on stderr.</source>
        <translation>users gibt einen Namen je Zeile aus; status eine Zeile je Kanal: Kanal (1 oder
2), Zustand, Benutzer, gesendete Bytes, empfangene Bytes, Verbindungszeit, durch
Tabulatoren getrennt. Namen werden mit Backslash-Escapes geschrieben, damit
jeder Datensatz auf einer Zeile bleibt: \\ für einen Backslash, \t, \n, \r, und
\xHH für andere Bytes unter 0x20 und für 0x7F; andere Bytes bleiben unverändert.
USER nimmt dieselben Escapes an, so geht ein Name zurück, wie users ihn ausgab.
Ein fehlgeschlagener Befehl gibt nichts auf stdout aus, außer den Zeilen, die
watch schon ausgegeben hat; ein abgelehntes dial oder hangup gibt die Antwort
des Servers auf stderr aus.</translation>
    </message>
    <message>
        <source>the user list did not end within %1 s or %2 names</source>
        <translation>die Benutzerliste endete nicht binnen %1 s oder %2 Namen</translation>
    </message>
    <message>
        <source>bad status of channel %1: the reply to %2 was &quot;%3&quot;: %4</source>
        <translation>ungültiger Zustand von Kanal %1: die Antwort auf %2 war &quot;%3&quot;: %4</translation>
    </message>
</context>
<context>
    <name>linesim</name>
    <message>
        <source>a user name is empty</source>
        <translation>ein Benutzername ist leer</translation>
    </message>
    <message>
        <source>&quot;-&quot; stands for a free channel and cannot be a user name</source>
        <translation>&quot;-&quot; steht für einen freien Kanal und kann kein Benutzername sein</translation>
    </message>
    <message>
        <source>a user name is longer than 43 bytes and would not fit a reply</source>
        <translation>ein Benutzername ist länger als 43 Bytes und passte nicht in eine Antwort</translation>
    </message>
    <message>
        <source>a user name contains a blank or a control character</source>
        <translation>ein Benutzername enthält ein Leerzeichen oder ein Steuerzeichen</translation>
    </message>
    <message>
        <source>a user name contains a comma</source>
        <translation>ein Benutzername enthält ein Komma</translation>
    </message>
    <message>
        <source>Unix socket the line server listens on</source>
        <translation>Unix-Socket, an dem der Leitungsserver lauscht</translation>
    </message>
    <message>
        <source>comma-separated user names (default alice,bob,carol,dave,erin;
&quot;&quot; for none)</source>
        <translation>durch Kommas getrennte Benutzernamen (Vorgabe alice,bob,carol,dave,erin;
&quot;&quot; für keine)</translation>
    </message>
    <message>
        <source>append one line per event: accept N, recv N CMD, send N REPLY, close N</source>
        <translation>eine Zeile je Ereignis anhängen: accept N, recv N CMD, send N REPLY, close N</translation>
    </message>
    <message>
        <source>time a channel spends connecting before it is online (3000)</source>
        <translation>Zeit, die ein Kanal beim Verbinden braucht, bevor er verbunden ist (3000)</translation>
    </message>
    <message>
        <source>bytes sent per second while online (1800)</source>
        <translation>gesendete Bytes je Sekunde während der Verbindung (1800)</translation>
    </message>
    <message>
        <source>bytes received per second while online (7200)</source>
        <translation>empfangene Bytes je Sekunde während der Verbindung (7200)</translation>
    </message>
    <message>
        <source>virtual clock: each CHANNELSTATUS advances it by MS</source>
        <translation>virtuelle Uhr: jedes CHANNELSTATUS stellt sie um MS vor</translation>
    </message>
    <message>
        <source>channels change state at random on their own</source>
        <translation>Kanäle wechseln ihren Zustand von selbst nach Zufall</translation>
    </message>
    <message>
        <source>close the first N connections at once</source>
        <translation>die ersten N Verbindungen sofort schließen</translation>
    </message>
    <message>
        <source>none, hang, garbage, overlong, close or late</source>
        <translation>none, hang, garbage, overlong, close oder late</translation>
    </message>
    <message>
        <source>reply delay of the late fault (6000)</source>
        <translation>Antwortverzögerung des Fehlers late (6000)</translation>
    </message>
    <message>
        <source>usage: korval-linesim --socket PATH [--users NAME,NAME,...] [--log FILE] [options]
       korval-linesim --help | --version</source>
        <translation>Aufruf: korval-linesim --socket PATH [--users NAME,NAME,...] [--log FILE] [Optionen]
        korval-linesim --help | --version</translation>
    </message>
    <message>
        <source>Exit status: 0 after SIGINT, SIGTERM or quit; 2 on bad options or when the
socket cannot be set up.</source>
        <translation>Exit-Status: 0 nach SIGINT, SIGTERM oder quit; 2 bei ungültigen Optionen oder
wenn der Socket nicht eingerichtet werden kann.</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>unbekannte Option %1</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 braucht einen Wert</translation>
    </message>
    <message>
        <source>bad value for %1: %2</source>
        <translation>ungültiger Wert für %1: %2</translation>
    </message>
    <message>
        <source>unknown fault mode %1</source>
        <translation>unbekannte Fehlerart %1</translation>
    </message>
    <message>
        <source>--socket is required</source>
        <translation>--socket ist nötig</translation>
    </message>
    <message>
        <source>socket path is longer than 107 bytes: %1</source>
        <translation>der Socket-Pfad ist länger als 107 Bytes: %1</translation>
    </message>
    <message>
        <source>control path is longer than 107 bytes: %1</source>
        <translation>der Steuerpfad ist länger als 107 Bytes: %1</translation>
    </message>
    <message>
        <source>--control and --socket must differ</source>
        <translation>--control und --socket müssen sich unterscheiden</translation>
    </message>
    <message>
        <source>bad --users: %1</source>
        <translation>ungültiges --users: %1</translation>
    </message>
    <message>
        <source>bad --users: %1 is listed twice</source>
        <translation>ungültiges --users: %1 steht zweimal darin</translation>
    </message>
    <message>
        <source>bad --online %1: the user is not in --users</source>
        <translation>ungültiges --online %1: der Benutzer steht nicht in --users</translation>
    </message>
    <message>
        <source>bad --online %1: the channel is given twice</source>
        <translation>ungültiges --online %1: der Kanal ist zweimal angegeben</translation>
    </message>
    <message>
        <source>bad --online %1: the user is on the other channel</source>
        <translation>ungültiges --online %1: der Benutzer ist auf dem anderen Kanal</translation>
    </message>
    <message>
        <source>cannot open log %1: %2</source>
        <translation>das Protokoll %1 lässt sich nicht öffnen: %2</translation>
    </message>
    <message>
        <source>cannot make the signal pipe: %1</source>
        <translation>die Signal-Pipe lässt sich nicht anlegen: %1</translation>
    </message>
    <message>
        <source>%1 exists and is not a socket; not replacing it</source>
        <translation>%1 existiert und ist kein Socket; wird nicht ersetzt</translation>
    </message>
    <message>
        <source>another server is listening at %1</source>
        <translation>ein anderer Server lauscht an %1</translation>
    </message>
    <message>
        <source>cannot remove stale socket %1: %2</source>
        <translation>der verwaiste Socket %1 lässt sich nicht entfernen: %2</translation>
    </message>
    <message>
        <source>cannot check %1: %2</source>
        <translation>%1 lässt sich nicht prüfen: %2</translation>
    </message>
    <message>
        <source>cannot make a socket: %1</source>
        <translation>ein Socket lässt sich nicht anlegen: %1</translation>
    </message>
    <message>
        <source>cannot listen at %1: %2</source>
        <translation>an %1 kann nicht gelauscht werden: %2</translation>
    </message>
    <message>
        <source>cannot wait for connections: %1</source>
        <translation>auf Verbindungen kann nicht gewartet werden: %1</translation>
    </message>
    <message>
        <source>%1; see korval-linesim --help</source>
        <translation>%1; siehe korval-linesim --help</translation>
    </message>
    <message>
        <source>start with channel CH (1 or 2) online for USER for 10 minutes;
repeatable</source>
        <translation>mit Kanal CH (1 oder 2) seit 10 Minuten für USER verbunden beginnen;
wiederholbar</translation>
    </message>
    <message>
        <source>Unix socket for line commands: fault MODE, refuse N, down, up,
restart, set CH STATE [USER] (CH 1 or 2), quit</source>
        <translation>Unix-Socket für Steuerbefehle: fault MODE, refuse N, down, up,
restart, set CH STATE [USER] (CH 1 oder 2), quit</translation>
    </message>
    <message>
        <source>bad --online %1: expected CH:USER with CH 1 or 2</source>
        <translation>ungültiges --online %1: erwartet CH:USER mit CH 1 oder 2</translation>
    </message>
</context>
</TS>
