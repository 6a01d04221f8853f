/*
 * Holds the wording of the kit's update texts in eleven languages as constant data, with no logic
 * of its own. Each language is a fixed-size row that pairs the key constants from the texts
 * namespace with their translation, and translationTable at the end joins each row to its language
 * code. The rows sit in the unnamed namespace, so the table is the way to them from other code.
 * Names in braces, such as {version} or {site}, are placeholders: they stand untranslated in each
 * row, and a misspelt one compiles like any other text.
 */
#include "appkit/Translations.h"

#include "appkit/KitTexts.h"

namespace tollvane::appkit
{
namespace
{
// The kit's texts, in the order every translated row follows.
using namespace texts;

// The length of each row, and it has to grow together with the rows. An 18th entry in a row does
// not compile while this says 17. The other way round is quieter: with 18 here and a row left at
// 17, C++ fills the last element with a value-initialised entry and the build still passes. A new
// key therefore means one more entry in each of the eleven rows below.
constexpr int keyCount = 17;
using Row = std::array<TranslationEntry, keyCount>;

constexpr Row german { {
    { badgeTooltip, "{product} {version} ({format}). Klicken, um nach Updates zu suchen" },
    { checkForUpdates, "Nach Updates suchen" },
    { autoCheck, "Automatisch, einmal täglich" },
    { privacyShortCodeHost, "Fragt GitHub nach der neuesten Version. An uns wird nichts gesendet." },
    { privacyLongCodeHost,
      "Die Anfrage geht an github.com; dort sind Ihre IP-Adresse sowie Name und Version dieses Produkts "
      "sichtbar. Bei uns kommt nichts an, und die Versionen werden hier auf Ihrem Rechner verglichen." },
    { privacyShortSite, "Fragt {site} nach der neuesten Version." },
    { privacyLongSite,
      "Die Anfrage geht an {site}, die Website des Herstellers; dort sind Ihre IP-Adresse sowie Name und "
      "Version dieses Produkts sichtbar. Sonst wird nichts gesendet, und die Versionen werden hier auf Ihrem "
      "Rechner verglichen." },
    { likeTheApp, "Gefällt Ihnen die App?" },
    { close, "Schließen" },
    { copyBuildStamp, "Build-Kennung kopieren" },
    { copied, "kopiert" },
    { checking, "Suche nach Updates" },
    { couldNotCheck, "Prüfung fehlgeschlagen (offline?)" },
    { upToDate, "Auf dem neuesten Stand" },
    { updateAvailable, "Update verfügbar: v{version}, herunterladen" },
    { latestRelease, "Neueste Version: v{version}, herunterladen" },
    { download, "Herunterladen" },
} };

// Cyrillic letters take two bytes each in UTF-8, so a limit on the length of a text must not count
// bytes as letters. The apostrophe in "комп’ютері" is the typographic one, which needs no escape
// in a literal but is a different character from the ASCII one when searching. In privacyLongSite
// the words after {site} ("сайту виробника") carry the case ending, so the inserted name can stay
// as it is. upToDate says that there are no updates, not that the version is current.
constexpr Row ukrainian { {
    { badgeTooltip, "{product} {version} ({format}). Натисніть, щоб перевірити оновлення" },
    { checkForUpdates, "Перевірити оновлення" },
    { autoCheck, "Автоматично, раз на день" },
    { privacyShortCodeHost, "Запитує в GitHub останній випуск. Нам нічого не надсилається." },
    { privacyLongCodeHost,
      "Запит надходить до github.com, який бачить вашу IP-адресу, а також назву й версію цього продукту. "
      "До нас нічого не потрапляє, а версії порівнюються тут, на вашому комп’ютері." },
    { privacyShortSite, "Запитує в {site} останній випуск." },
    { privacyLongSite,
      "Запит надходить до {site}, сайту виробника, який бачить вашу IP-адресу, а також назву й версію цього "
      "продукту. Більше нічого не надсилається, а версії порівнюються тут, на вашому комп’ютері." },
    { likeTheApp, "Подобається застосунок?" },
    { close, "Закрити" },
    { copyBuildStamp, "Копіювати дані збірки" },
    { copied, "скопійовано" },
    { checking, "Перевірка оновлень" },
    { couldNotCheck, "Не вдалося перевірити (немає мережі?)" },
    { upToDate, "Оновлень немає" },
    { updateAvailable, "Є оновлення: v{version}, завантажити" },
    { latestRelease, "Останній випуск: v{version}, завантажити" },
    { download, "Завантажити" },
} };

constexpr Row russian { {
    { badgeTooltip, "{product} {version} ({format}). Нажмите, чтобы проверить обновления" },
    { checkForUpdates, "Проверить обновления" },
    { autoCheck, "Автоматически, раз в день" },
    { privacyShortCodeHost, "Запрашивает у GitHub последний выпуск. Нам ничего не отправляется." },
    { privacyLongCodeHost,
      "Запрос уходит на github.com, который видит ваш IP-адрес, а также название и версию этого продукта. "
      "К нам ничего не попадает, а версии сравниваются здесь, на вашем компьютере." },
    { privacyShortSite, "Запрашивает у {site} последний выпуск." },
    { privacyLongSite,
      "Запрос уходит на {site}, сайт производителя, который видит ваш IP-адрес, а также название и версию "
      "этого продукта. Больше ничего не отправляется, а версии сравниваются здесь, на вашем компьютере." },
    { likeTheApp, "Нравится приложение?" },
    { close, "Закрыть" },
    { copyBuildStamp, "Копировать данные сборки" },
    { copied, "скопировано" },
    { checking, "Проверка обновлений" },
    { couldNotCheck, "Не удалось проверить (нет сети?)" },
    { upToDate, "Обновлений нет" },
    { updateAvailable, "Доступно обновление: v{version}, скачать" },
    { latestRelease, "Последний выпуск: v{version}, скачать" },
    { download, "Скачать" },
} };

// Czech declines names: the fixed text can say "GitHubu", but an inserted name cannot be given an
// ending. privacyShortSite therefore puts the noun "webu" before {site} and lets that carry the
// case. Keep such a noun when rewording.
constexpr Row czech { {
    { badgeTooltip, "{product} {version} ({format}). Kliknutím zkontrolujete aktualizace" },
    { checkForUpdates, "Zkontrolovat aktualizace" },
    { autoCheck, "Automaticky, jednou denně" },
    { privacyShortCodeHost, "Zeptá se GitHubu na nejnovější vydání. Nám se nic neodesílá." },
    { privacyLongCodeHost,
      "Požadavek směřuje na github.com, který vidí vaši IP adresu a název a verzi tohoto produktu. K nám se nic "
      "nedostane a verze se porovnávají zde, ve vašem počítači." },
    { privacyShortSite, "Zeptá se webu {site} na nejnovější vydání." },
    { privacyLongSite,
      "Požadavek směřuje na {site}, web výrobce, který vidí vaši IP adresu a název a verzi tohoto produktu. Nic "
      "dalšího se neodesílá a verze se porovnávají zde, ve vašem počítači." },
    { likeTheApp, "Líbí se vám aplikace?" },
    { close, "Zavřít" },
    { copyBuildStamp, "Kopírovat údaje o sestavení" },
    { copied, "zkopírováno" },
    { checking, "Hledání aktualizací" },
    { couldNotCheck, "Kontrola se nezdařila (offline?)" },
    { upToDate, "Aktuální verze" },
    { updateAvailable, "K dispozici je aktualizace: v{version}, stáhnout" },
    { latestRelease, "Nejnovější vydání: v{version}, stáhnout" },
    { download, "Stáhnout" },
} };

// Addresses the user informally (tu, Haz clic), unlike the German and French rows, so new texts
// here should keep to that form. Spanish opens a question with its own mark, also inside the
// brackets of couldNotCheck: "(¿sin conexión?)".
constexpr Row spanish { {
    { badgeTooltip, "{product} {version} ({format}). Haz clic para buscar actualizaciones" },
    { checkForUpdates, "Buscar actualizaciones" },
    { autoCheck, "Automáticamente, una vez al día" },
    { privacyShortCodeHost, "Consulta a GitHub la última versión. No se nos envía nada." },
    { privacyLongCodeHost,
      "La solicitud va a github.com, que ve tu dirección IP y el nombre y la versión de este producto. No nos "
      "llega nada y las versiones se comparan aquí, en tu equipo." },
    { privacyShortSite, "Consulta a {site} la última versión." },
    { privacyLongSite,
      "La solicitud va a {site}, el sitio del fabricante, que ve tu dirección IP y el nombre y la versión de "
      "este producto. No se envía nada más y las versiones se comparan aquí, en tu equipo." },
    { likeTheApp, "¿Te gusta la app?" },
    { close, "Cerrar" },
    { copyBuildStamp, "Copiar datos de compilación" },
    { copied, "copiado" },
    { checking, "Buscando actualizaciones" },
    { couldNotCheck, "No se pudo comprobar (¿sin conexión?)" },
    { upToDate, "Actualizado" },
    { updateAvailable, "Actualización disponible: v{version}, descargar" },
    { latestRelease, "Última versión: v{version}, descargar" },
    { download, "Descargar" },
} };

// French sets a space before a question mark and a colon, so "disponible : v{version}" is
// deliberate spacing and should not be tightened to match the other rows. privacyLongSite is in
// three pieces here; the space after "votre" at the end of the second keeps it apart from
// "machine".
constexpr Row french { {
    { badgeTooltip, "{product} {version} ({format}). Cliquez pour rechercher des mises à jour" },
    { checkForUpdates, "Rechercher des mises à jour" },
    { autoCheck, "Automatiquement, une fois par jour" },
    { privacyShortCodeHost, "Interroge GitHub sur la dernière version. Rien ne nous est envoyé." },
    { privacyLongCodeHost,
      "La requête est adressée à github.com, qui voit votre adresse IP ainsi que le nom et la version de ce "
      "produit. Rien ne nous parvient, et les versions sont comparées ici, sur votre machine." },
    { privacyShortSite, "Interroge {site} sur la dernière version." },
    { privacyLongSite,
      "La requête est adressée à {site}, le site de l’éditeur, qui voit votre adresse IP ainsi que le nom et "
      "la version de ce produit. Rien d’autre n’est envoyé, et les versions sont comparées ici, sur votre "
      "machine." },
    { likeTheApp, "Vous aimez l’application ?" },
    { close, "Fermer" },
    { copyBuildStamp, "Copier l’identifiant de build" },
    { copied, "copié" },
    { checking, "Recherche de mises à jour" },
    { couldNotCheck, "Vérification impossible (hors ligne ?)" },
    { upToDate, "À jour" },
    { updateAvailable, "Mise à jour disponible : v{version}, télécharger" },
    { latestRelease, "Dernière version : v{version}, télécharger" },
    { download, "Télécharger" },
} };

// Informal address, as in Spanish. The article is elided before a vowel ("l’ultima", "l’app"), so
// replacing such a noun may change the word before it too. checking is a noun phrase, "Ricerca di
// aggiornamenti", and not a command like the text of checkForUpdates.
constexpr Row italian { {
    { badgeTooltip, "{product} {version} ({format}). Fai clic per cercare aggiornamenti" },
    { checkForUpdates, "Cerca aggiornamenti" },
    { autoCheck, "Automaticamente, una volta al giorno" },
    { privacyShortCodeHost, "Chiede a GitHub l’ultima versione. Non ci viene inviato nulla." },
    { privacyLongCodeHost,
      "La richiesta va a github.com, che vede il tuo indirizzo IP e il nome e la versione di questo prodotto. "
      "A noi non arriva nulla e le versioni vengono confrontate qui, sul tuo computer." },
    { privacyShortSite, "Chiede a {site} l’ultima versione." },
    { privacyLongSite,
      "La richiesta va a {site}, il sito del produttore, che vede il tuo indirizzo IP e il nome e la versione "
      "di questo prodotto. Non viene inviato nient’altro e le versioni vengono confrontate qui, sul tuo "
      "computer." },
    { likeTheApp, "Ti piace l’app?" },
    { close, "Chiudi" },
    { copyBuildStamp, "Copia i dati della build" },
    { copied, "copiato" },
    { checking, "Ricerca di aggiornamenti" },
    { couldNotCheck, "Impossibile verificare (offline?)" },
    { upToDate, "Aggiornato" },
    { updateAvailable, "Aggiornamento disponibile: v{version}, scarica" },
    { latestRelease, "Ultima versione: v{version}, scarica" },
    { download, "Scarica" },
} };

// The noun "serwis" before {site} takes the case ending, as in Czech. In privacyLongSite the
// pronoun "która" agrees with "witryny", whereas the github.com text has "który"; copying a clause
// from one to the other breaks the grammar. Twój and Ci are capitalised as a courtesy to the
// reader.
constexpr Row polish { {
    { badgeTooltip, "{product} {version} ({format}). Kliknij, aby sprawdzić aktualizacje" },
    { checkForUpdates, "Sprawdź aktualizacje" },
    { autoCheck, "Automatycznie, raz dziennie" },
    { privacyShortCodeHost, "Pyta serwis GitHub o najnowszą wersję. Nic nie jest do nas wysyłane." },
    { privacyLongCodeHost,
      "Żądanie trafia do github.com, który widzi Twój adres IP oraz nazwę i wersję tego produktu. Do nas nic "
      "nie dociera, a wersje są porównywane tutaj, na Twoim komputerze." },
    { privacyShortSite, "Pyta serwis {site} o najnowszą wersję." },
    { privacyLongSite,
      "Żądanie trafia do {site}, czyli witryny producenta, która widzi Twój adres IP oraz nazwę i wersję tego "
      "produktu. Nic więcej nie jest wysyłane, a wersje są porównywane tutaj, na Twoim komputerze." },
    { likeTheApp, "Podoba Ci się aplikacja?" },
    { close, "Zamknij" },
    { copyBuildStamp, "Kopiuj dane kompilacji" },
    { copied, "skopiowano" },
    { checking, "Sprawdzanie aktualizacji" },
    { couldNotCheck, "Nie udało się sprawdzić (brak sieci?)" },
    { upToDate, "Aktualna wersja" },
    { updateAvailable, "Dostępna aktualizacja: v{version}, pobierz" },
    { latestRelease, "Najnowsza wersja: v{version}, pobierz" },
    { download, "Pobierz" },
} };

// The wording is Brazilian ("Baixar", "Verificando"), and the table has this one row for
// Portuguese under "pt", with none for the European form.
constexpr Row portuguese { {
    { badgeTooltip, "{product} {version} ({format}). Clique para procurar atualizações" },
    { checkForUpdates, "Procurar atualizações" },
    { autoCheck, "Automaticamente, uma vez por dia" },
    { privacyShortCodeHost, "Pergunta ao GitHub qual é a versão mais recente. Nada nos é enviado." },
    { privacyLongCodeHost,
      "A solicitação vai para github.com, que vê o seu endereço IP e o nome e a versão deste produto. Nada "
      "chega até nós, e as versões são comparadas aqui, no seu computador." },
    { privacyShortSite, "Pergunta ao site {site} qual é a versão mais recente." },
    { privacyLongSite,
      "A solicitação vai para {site}, o site do fabricante, que vê o seu endereço IP e o nome e a versão deste "
      "produto. Nada mais é enviado, e as versões são comparadas aqui, no seu computador." },
    { likeTheApp, "Gostou do app?" },
    { close, "Fechar" },
    { copyBuildStamp, "Copiar dados da compilação" },
    { copied, "copiado" },
    { checking, "Verificando atualizações" },
    { couldNotCheck, "Não foi possível verificar (sem conexão?)" },
    { upToDate, "Atualizado" },
    { updateAvailable, "Atualização disponível: v{version}, baixar" },
    { latestRelease, "Versão mais recente: v{version}, baixar" },
    { download, "Baixar" },
} };

// Sentences address the user formally (Faceți, dumneavoastră), while the short action texts use
// the brief form (Caută, Închide, Descarcă). The letters ș and ț have a comma below; the Turkish ş
// has a cedilla and is a different character, so the two should not be copied across rows.
constexpr Row romanian { {
    { badgeTooltip, "{product} {version} ({format}). Faceți clic pentru a căuta actualizări" },
    { checkForUpdates, "Caută actualizări" },
    { autoCheck, "Automat, o dată pe zi" },
    { privacyShortCodeHost, "Întreabă GitHub care este cea mai nouă versiune. Nu ni se trimite nimic." },
    { privacyLongCodeHost,
      "Cererea ajunge la github.com, care vă vede adresa IP, precum și numele și versiunea acestui produs. La "
      "noi nu ajunge nimic, iar versiunile sunt comparate aici, pe computerul dumneavoastră." },
    { privacyShortSite, "Întreabă {site} care este cea mai nouă versiune." },
    { privacyLongSite,
      "Cererea ajunge la {site}, site-ul producătorului, care vă vede adresa IP, precum și numele și versiunea "
      "acestui produs. Nu se trimite nimic altceva, iar versiunile sunt comparate aici, pe computerul "
      "dumneavoastră." },
    { likeTheApp, "Vă place aplicația?" },
    { close, "Închide" },
    { copyBuildStamp, "Copiază datele compilării" },
    { copied, "copiat" },
    { checking, "Se caută actualizări" },
    { couldNotCheck, "Verificarea a eșuat (offline?)" },
    { upToDate, "Actualizat" },
    { updateAvailable, "Actualizare disponibilă: v{version}, descarcă" },
    { latestRelease, "Cea mai nouă versiune: v{version}, descarcă" },
    { download, "Descarcă" },
} };

// Turkish adds case endings to names by vowel harmony: "GitHub’a" works because the name is fixed.
// For {site} the ending goes on a following noun ("sitesine", "adresine"), which fits whatever
// name is inserted. The word for downloading is "indir" within a sentence and "İndir" on its own;
// ordinary case conversion would turn i into a dotless I, so the two forms are written out.
constexpr Row turkish { {
    { badgeTooltip, "{product} {version} ({format}). Güncellemeler için tıklayın" },
    { checkForUpdates, "Güncellemeleri kontrol et" },
    { autoCheck, "Otomatik olarak, günde bir kez" },
    { privacyShortCodeHost, "En son sürümü GitHub’a sorar. Bize hiçbir şey gönderilmez." },
    { privacyLongCodeHost,
      "İstek github.com adresine gider; bu site IP adresinizi ve bu ürünün adını ve sürümünü görür. Bize "
      "hiçbir şey ulaşmaz ve sürümler burada, bilgisayarınızda karşılaştırılır." },
    { privacyShortSite, "En son sürümü {site} sitesine sorar." },
    { privacyLongSite,
      "İstek, üreticinin sitesi olan {site} adresine gider; bu site IP adresinizi ve bu ürünün adını ve "
      "sürümünü görür. Başka hiçbir şey gönderilmez ve sürümler burada, bilgisayarınızda karşılaştırılır." },
    { likeTheApp, "Uygulamayı beğendiniz mi?" },
    { close, "Kapat" },
    { copyBuildStamp, "Derleme bilgisini kopyala" },
    { copied, "kopyalandı" },
    { checking, "Güncellemeler kontrol ediliyor" },
    { couldNotCheck, "Kontrol edilemedi (çevrim dışı mı?)" },
    { upToDate, "Güncel" },
    { updateAvailable, "Güncelleme mevcut: v{version}, indir" },
    { latestRelease, "En son sürüm: v{version}, indir" },
    { download, "İndir" },
} };
} // namespace

// Twelve rows: English and the eleven languages above. English has a code but no texts, so going
// through the table still meets "en" while there is no translation to find under it. A new
// language needs its Row above, a line here and a larger count; a 13th line does not compile while
// the count is 12, and a count raised without a line leaves a blank row at the end. The count is
// part of the type, so a declaration elsewhere must match it. Each code must stand beside its own
// row, since the compiler cannot notice two languages swapped.
const std::array<TranslationRow, 12> translationTable { {
    { "en", {} },
    { "de", german },
    { "uk", ukrainian },
    { "ru", russian },
    { "cs", czech },
    { "es", spanish },
    { "fr", french },
    { "it", italian },
    { "pl", polish },
    { "pt", portuguese },
    { "ro", romanian },
    { "tr", turkish },
} };
} // namespace tollvane::appkit
