// The product-token operations: the short list of the portfolio and the full list with its
// filter and search. Every value in a row comes from the service and is shown as text.
import { Icon } from '../app/icons';
import { kPageHeadingId } from '../app/Modal';
import type { OperationV } from '../bridge/types';
import { formatCreatedAt, formatOrvexAmount, shortAddress } from '../format';
import { statusLook } from '../texts';

export type HistoryFilter = 'all' | 'incoming' | 'outgoing';

/** The other side of an operation: the sender of an incoming one, the recipient of an outgoing one. */
export function counterparty(operation: OperationV): string {
  return operation.direction === 'incoming' ? operation.from : operation.recipient;
}

/** The sign before an amount: plus for incoming, the minus sign (U+2212) for outgoing. */
export function amountSign(operation: OperationV): string {
  return operation.direction === 'incoming' ? '+' : '\u2212';
}

export function filterOperations(operations: OperationV[], filter: HistoryFilter, search: string): OperationV[] {
  const needle = search.trim().toLowerCase();
  return operations.filter((operation) => {
    if (filter !== 'all' && operation.direction !== filter) return false;
    if (needle === '') return true;
    const hash = operation.transactionHash ?? '';
    return (counterparty(operation) ?? '').toLowerCase().includes(needle) || hash.toLowerCase().includes(needle);
  });
}

function OperationRow({
  operation,
  hidden,
  onOpen,
}: {
  operation: OperationV;
  hidden: boolean;
  onOpen(operationId: string, opener: HTMLElement): void;
}) {
  const incoming = operation.direction === 'incoming';
  const look = statusLook(operation.status);
  const created = formatCreatedAt(operation.createdAt);
  return (
    <li>
      <button type="button" class="op-row" onClick={(event) => onOpen(operation.operationId, event.currentTarget)}>
        <span class={incoming ? 'op-icon incoming' : 'op-icon outgoing'}>
          <Icon name={incoming ? 'arrowDownLeft' : 'arrowUpRight'} />
        </span>
        <span class="op-main">
          <span class="op-title">{incoming ? 'Входящий перевод' : 'Исходящий перевод'}</span>
          <span class="op-meta mono">
            {shortAddress(counterparty(operation))}
            {created !== '' && ` · ${created}`}
          </span>
        </span>
        <span class="op-side">
          <span class={incoming ? 'op-amount incoming' : 'op-amount'}>
            {amountSign(operation)}
            {hidden ? '••••' : formatOrvexAmount(operation.amount)} V
          </span>
          <span class={`chip chip-${look.chip}`}>{look.label}</span>
        </span>
      </button>
    </li>
  );
}

interface ListProps {
  operations: OperationV[];
  ready: boolean;
  hidden: boolean;
  onOpen(operationId: string, opener: HTMLElement): void;
}

function Rows({ operations, hidden, onOpen }: Omit<ListProps, 'ready'>) {
  return (
    <ul class="op-list">
      {operations.map((operation) => (
        <OperationRow key={operation.operationId} operation={operation} hidden={hidden} onOpen={onOpen} />
      ))}
    </ul>
  );
}

function Empty({ ready }: { ready: boolean }) {
  return <p class="empty">{ready ? 'Операций пока нет.' : 'Загрузка…'}</p>;
}

export function RecentOperations({ operations, ready, hidden, onOpen, onShowAll }: ListProps & { onShowAll(): void }) {
  return (
    <section class="card">
      <div class="card-head">
        <h2 class="card-title">Последние операции</h2>
        {operations.length > 0 && (
          <button type="button" class="btn btn-small" onClick={onShowAll}>
            Все операции
          </button>
        )}
      </div>
      {operations.length === 0 ? (
        <Empty ready={ready} />
      ) : (
        <Rows operations={operations.slice(0, 5)} hidden={hidden} onOpen={onOpen} />
      )}
    </section>
  );
}

interface HistoryProps extends ListProps {
  filter: HistoryFilter;
  search: string;
  onFilter(filter: HistoryFilter): void;
  onSearch(search: string): void;
}

export function OperationHistory(props: HistoryProps) {
  const { operations, filter, search } = props;
  const shown = filterOperations(operations, filter, search);
  const filters: [HistoryFilter, string][] = [
    ['all', `Все (${operations.length})`],
    ['incoming', 'Входящие'],
    ['outgoing', 'Исходящие'],
  ];
  return (
    <section class="card">
      <h1 class="page-title" id={kPageHeadingId} tabIndex={-1}>
        Операции
      </h1>
      {operations.length > 0 && (
        <div class="history-tools">
          <div class="segmented" role="group" aria-label="Фильтр операций">
            {filters.map(([value, label]) => (
              <button
                key={value}
                type="button"
                class={filter === value ? 'segment selected' : 'segment'}
                aria-pressed={filter === value}
                onClick={() => props.onFilter(value)}
              >
                {label}
              </button>
            ))}
          </div>
          <div class="search">
            <Icon name="search" size={16} />
            <input
              class="input"
              type="text"
              value={search}
              placeholder="Адрес или хеш операции…"
              aria-label="Поиск по операциям"
              spellcheck={false}
              autocomplete="off"
              onInput={(event) => props.onSearch(event.currentTarget.value)}
            />
            {search !== '' && (
              <button
                type="button"
                class="icon-button input-action"
                aria-label="Очистить поиск"
                title="Очистить поиск"
                onClick={() => props.onSearch('')}
              >
                <Icon name="close" size={16} />
              </button>
            )}
          </div>
        </div>
      )}
      {operations.length === 0 ? (
        <Empty ready={props.ready} />
      ) : shown.length === 0 ? (
        <p class="empty">Ничего не найдено.</p>
      ) : (
        <Rows operations={shown} hidden={props.hidden} onOpen={props.onOpen} />
      )}
    </section>
  );
}
