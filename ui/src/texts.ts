// Every text the screens show for a failed call, and the labels of operation statuses. The
// interface speaks Russian; these texts are shown exactly as written here.
import { errorCode } from './bridge/errors';
import type { OperationStatus } from './bridge/types';

/** Shown for a code that no table lists. */
export const kFallbackText = 'Не удалось выполнить действие. Данные кошелька сохранены; попробуйте снова.';

/** Shown on the start-error screen when the failure carries no code of its own. */
export const kStartFailedText = 'Не удалось запустить кошелёк. Закройте приложение и откройте его снова.';

// Maps rather than object literals: codes come from outside, and a code such as "toString"
// must not find something on an object's prototype.
const kGeneralTexts = new Map<string, string>([
  ['UPDATE_IN_PROGRESS', 'Устанавливается обновление. Дождитесь перезапуска приложения.'],
  ['API_UNAVAILABLE', 'Нет связи с сетью. Проверьте подключение и повторите попытку.'],
  ['API_REJECTED', 'Сеть не приняла запрос. Обновите данные и проверьте состояние операции.'],
  ['WALLET_UNREGISTERED', 'Введите код доступа от владельца организации. Если доступ отключён, обратитесь к владельцу.'],
  ['INVALID_ACCESS_CODE', 'Код доступа недействителен. Проверьте его или запросите у владельца организации.'],
  ['ACCOUNT_CONFLICT', 'Адрес уже привязан к другой организации или отключён. Обратитесь к владельцу.'],
  ['ACCESS_DENIED', 'Доступ к этому действию недоступен. Обратитесь к администратору сети.'],
  ['SESSION_EXPIRED', 'Сессия закончилась. Войдите в сеть снова.'],
  ['AUTH_REQUIRED', 'Войдите в сеть, чтобы продолжить.'],
  ['LOGIN_REQUIRED', 'Войдите в сеть, чтобы продолжить.'],
  ['WALLET_LOCKED', 'Разблокируйте кошелёк, чтобы продолжить.'],
  ['LOCKED', 'Разблокируйте кошелёк, чтобы продолжить.'],
  ['APP_DATA_BUSY', 'Профиль кошелька уже открыт в другом окне Orvex.'],
  ['OPERATION_PENDING', 'Предыдущий перевод этого актива ещё проверяется.'],
  ['STALE_NONCE', 'Данные изменились. Обновите их перед новым подтверждением.'],
  ['INSUFFICIENT_BALANCE', 'Недостаточно средств для этой суммы.'],
  ['RATE_LIMITED', 'Слишком много попыток. Подождите минуту.'],
  ['INVALID_RECIPIENT', 'Введите 0x и 40 шестнадцатеричных символов.'],
  ['INVALID_RECIPIENT_CHECKSUM', 'Контрольная сумма адреса не совпала. Скопируйте адрес заново.'],
  ['RECIPIENT_FORBIDDEN', 'Перевод на этот адрес для выбранного актива недоступен. Сверьте адрес и актив.'],
  ['INVALID_AMOUNT', 'Введите положительную сумму, не более 18 знаков после точки.'],
  ['DRAFT_EXPIRED', 'Время подтверждения истекло. Подготовьте перевод снова.'],
  ['STALE_ACTION', 'Состояние кошелька изменилось. Повторите действие.'],
  ['STALE_TICKET', 'Состояние кошелька изменилось. Повторите действие.'],
  ['STALE_UNLOCK', 'Разблокировка отменена.'],
  ['DIALOG_CANCELLED', ''],
  ['WALLET_EXISTS', 'Кошелёк уже существует. Текущий файл сохранён.'],
  ['BACKUP_REQUIRED', 'Сохраните резервную копию, чтобы войти в кошелёк.'],
  ['BACKUP_INSIDE_WALLET', 'Выберите папку вне папки данных Orvex.'],
  ['INVALID_BACKUP_PATH', 'Не удалось открыть папку для копии. Выберите другую папку.'],
  ['DESTINATION_EXISTS_OR_WRITE_FAILED', 'Файл с таким именем уже есть или папка недоступна для записи. Выберите другое имя или папку.'],
  ['STORAGE_BLOCKED', 'Не удалось надёжно сохранить данные. Перезапустите приложение, не повторяя перевод.'],
  ['STORAGE_BLOCKED_REOPEN_REQUIRED', 'Не удалось надёжно сохранить данные. Перезапустите приложение, не повторяя перевод.'],
  ['HISTORY_FULL', 'История достигла лимита. Обратитесь к администратору; незавершённые переводы сохранены.'],
  ['CLIPBOARD_FAILED', 'Не удалось скопировать адрес.'],
  ['EXPLORER_UNAVAILABLE', 'Не удалось открыть Blockscout для этого перевода.'],
  ['invalid or unsupported Web3 v3 keystore', 'Файл повреждён или имеет неподдерживаемый формат. Выберите зашифрованную копию кошелька.'],
  ['invalid keystore or password', 'Неверный пароль или повреждённая копия кошелька.'],
  ['password must contain 12..1024 bytes', 'Пароль должен содержать от 12 до 1024 байт.'],
]);
const kOrvexTexts = new Map<string, string>([
  ['INVALID_AMOUNT', 'Введите положительную сумму с точностью до 4 знаков.'],
  ['INVALID_ADDRESS', 'Проверьте адрес получателя.'],
  ['SELF_TRANSFER', 'Укажите адрес другого кошелька.'],
  ['RECIPIENT_FORBIDDEN', 'Этот адрес не может получать V. Сверьте адрес с получателем.'],
  ['INSUFFICIENT_FUNDS', 'На балансе недостаточно V.'],
  ['TRANSFER_PENDING', 'Предыдущий перевод ещё проверяется.'],
  ['LEGACY_TRANSFER_PENDING', 'Есть незавершённый перевод прежней версии. Обратитесь к администратору.'],
  ['DRAFT_NOT_READY', 'Сеть пока не подготовила перевод. Попробуйте снова.'],
  ['DRAFT_CANCELLED', 'Подготовка перевода отменена.'],
  ['DRAFT_NOT_FOUND', 'Черновик перевода истёк. Подготовьте перевод заново.'],
  ['INVALID_ORVEX_ASSEMBLY', 'Не удалось проверить данные перевода. Средства не отправлены.'],
  ['ORVEX_WALLET_NOT_ROUTED', 'Адрес ещё не подключён к переводам V. Обратитесь к администратору.'],
  ['WALLET_UPDATE_REQUIRED', 'Обновите приложение Orvex для выполнения этой операции.'],
]);

// A caller may hand over the code itself, or the error value of a failed call.
function codeOf(codeOrError: unknown): string {
  return typeof codeOrError === 'string' ? codeOrError : errorCode(codeOrError);
}

/**
 * The general text of a failure. Empty for "DIALOG_CANCELLED": the user closed the dialog,
 * so there is nothing to report, and callers show no message for an empty text.
 */
export function generalText(codeOrError: unknown): string {
  return kGeneralTexts.get(codeOf(codeOrError)) ?? kFallbackText;
}

/** The text of a failure in the product-token workspace: its own table first, then the general one. */
export function orvexText(codeOrError: unknown): string {
  const code = codeOf(codeOrError);
  return kOrvexTexts.get(code) ?? generalText(code);
}

export type StatusChip = 'pending' | 'confirmed' | 'failed';
export type StatusTone = 'info' | 'success' | 'danger';

export interface StatusLook {
  label: string;
  chip: StatusChip;
  tone: StatusTone;
}

const kStatusLooks = new Map<string, StatusLook>([
  ['saved', { label: 'Проверяем результат', chip: 'pending', tone: 'info' }],
  ['queued', { label: 'Принят', chip: 'pending', tone: 'info' }],
  ['submitted', { label: 'Ожидает подтверждения', chip: 'pending', tone: 'info' }],
  ['unknown', { label: 'Проверяем результат', chip: 'pending', tone: 'info' }],
  ['confirmed', { label: 'Подтверждён', chip: 'confirmed', tone: 'success' }],
  ['failed', { label: 'Не выполнен', chip: 'failed', tone: 'danger' }],
]);

/**
 * How an operation's status is shown. A status this version does not know is still not
 * final, so it looks like the other unsettled ones rather than like an outcome.
 */
export function statusLook(status: OperationStatus | string): StatusLook {
  return kStatusLooks.get(status) ?? { label: 'Проверяем результат', chip: 'pending', tone: 'info' };
}

/** Only "confirmed" and "failed" are final; every other status is still pending. */
export function isFinalStatus(status: OperationStatus | string): boolean {
  return status === 'confirmed' || status === 'failed';
}

// Texts of the local password checks.
export const kPasswordTooShortText = 'Пароль должен содержать не менее 12 символов.';
export const kPasswordTooLongText = 'Пароль слишком длинный.';
/** Shown when a typed product-token amount fails the local amount rule. */
export const kOrvexAmountInvalidText = orvexText('INVALID_AMOUNT');

/** Shown for an updater failure that carries no code, or a code the table does not list. */
export const kUpdaterFallbackText = 'Не удалось обновить приложение. Попробуйте проверить обновления ещё раз.';

const kUpdaterTexts = new Map<string, string>([
  ['UPDATE_IN_PROGRESS', 'Обновление уже выполняется. Дождитесь завершения.'],
  ['UPDATE_PLATFORM_UNSUPPORTED', 'Эта сборка не поддерживает обновления на данном компьютере.'],
  ['UPDATE_CHANNEL_MISMATCH', 'Получен пакет другого приложения. Обновление отклонено.'],
  ['UPDATE_BACKUP_FAILED', 'Не удалось сохранить предыдущую версию приложения. Освободите место на диске и повторите обновление.'],
  ['UPDATE_ROLLBACK_FAILED', 'Не удалось восстановить приложение автоматически. Предыдущая версия сохранена в папке .orvex-update-backup-… рядом с приложением, верните её вручную. Ключи кошелька не изменены.'],
  ['UPDATE_BUSY', 'Завершите текущее действие в кошельке и повторите обновление.'],
  ['UPDATE_PENDING_OPERATIONS', 'Есть перевод с неподтверждённым результатом. Войдите в кошелёк и дождитесь проверки его статуса.'],
  ['UPDATE_CHECK_FAILED', 'Не удалось проверить обновления. Проверьте соединение и попробуйте снова.'],
  ['UPDATE_DOWNLOAD_FAILED', 'Не удалось скачать или проверить обновление. Текущая версия осталась на месте. Попробуйте снова.'],
  ['UPDATE_INSTALL_FAILED', 'Не удалось установить обновление. Закройте другие копии приложения и повторите попытку.'],
  ['UPDATE_NOT_AVAILABLE', 'Сначала проверьте наличие новой версии.'],
  ['UPDATE_CONFIG_INVALID', 'Обновления недоступны для этой сборки. Установите официальный выпуск Orvex.'],
  ['UPDATE_LOCATION_INVALID', 'Запустите установленное приложение из рабочей папки (на macOS — из папки «Программы», не из образа диска; на Windows — не из временной папки или «Загрузок»).'],
]);

/**
 * The update panel's text of an updater code; a missing code (null, undefined, or a failure
 * without a text code) and an unlisted one give the fallback.
 */
export function updaterText(code: string | null | undefined): string {
  return (code != null && kUpdaterTexts.get(code)) || kUpdaterFallbackText;
}
