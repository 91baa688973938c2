// What the entry screens' flows share: each checks what it can locally first, so input that
// cannot succeed never reaches the back end, and runs under the root's busy action so that two
// flows never overlap.
import { errorCode } from '../../bridge/errors';
import { generalText } from '../../texts';
import type { ScreenProps } from '../screen';

const kDialogCancelled = 'DIALOG_CANCELLED';

/** What a flow of an entry form needs from the root. */
export type FlowProps = Pick<ScreenProps, 'store' | 'busy' | 'setBanner' | 'runBusy' | 'entry'>;

export function errorBanner(setBanner: ScreenProps['setBanner'], error: unknown) {
  const text = generalText(error);
  if (text !== '') setBanner({ tone: 'error', text });
}

/**
 * Runs a call that opens a file dialog of the back end: success and a cancelled dialog each
 * have their own banner, any other failure the general text of its code.
 */
export async function withFileDialog(
  setBanner: ScreenProps['setBanner'],
  call: () => Promise<unknown>,
  succeeded: string,
  cancelled: string,
): Promise<void> {
  try {
    await call();
    setBanner({ tone: 'success', text: succeeded });
  } catch (error) {
    if (errorCode(error) === kDialogCancelled) setBanner({ tone: 'info', text: cancelled });
    else errorBanner(setBanner, error);
  }
}

/** What every password field of an entry form shares: one visibility flag, no typing while a flow runs. */
export function passwordFieldState({ entry, busy }: Pick<FlowProps, 'entry' | 'busy'>) {
  return {
    shown: entry.showPassword,
    disabled: busy !== null,
    onToggleShown: () => entry.setShowPassword(!entry.showPassword),
  };
}

/** Starts a flow: nothing while another one runs, otherwise the banner is cleared first. */
export function startFlow({ busy, setBanner }: Pick<ScreenProps, 'busy' | 'setBanner'>): boolean {
  if (busy !== null) return false;
  setBanner(null);
  return true;
}

/**
 * The log-in that ends both the log-in button's flow and an unlock. A failure after the wallet
 * locked meanwhile says nothing: the unlock screen that follows explains itself. The code is
 * a secret: once the back end has answered, either way, the page keeps no copy of it.
 */
export async function loginStep(props: Pick<ScreenProps, 'store' | 'entry' | 'setBanner'>) {
  const { store, entry } = props;
  try {
    await store.login(entry.currentAccessCode());
    entry.setUnregistered(false);
  } catch (error) {
    if (store.get()?.wallet.locked) return;
    if (errorCode(error) === 'WALLET_UNREGISTERED') entry.setUnregistered(true);
    errorBanner(props.setBanner, error);
  } finally {
    entry.setAccessCode('');
  }
}
