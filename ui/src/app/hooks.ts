// Small pieces of component state that several views share: whether the view is still shown,
// one call at a time, and a status that falls back to idle after a while.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { MutableRef } from 'preact/hooks';

/** True while the component is shown: results that arrive after it went away are dropped. */
export function useAlive(): MutableRef<boolean> {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}

export interface SingleFlight {
  /** Mirrors the flight for drawing; the decision itself is made on a ref. */
  running: boolean;
  /** Whether a call is in flight now, also between a start and the render that shows it. */
  isRunning(): boolean;
  /** Runs `work` unless another call is in flight; says whether it ran. */
  run(work: () => Promise<void>): Promise<boolean>;
  alive: MutableRef<boolean>;
}

/** One call at a time: two clicks may land before the render that disables the buttons. */
export function useSingleFlight(): SingleFlight {
  const [running, setRunning] = useState(false);
  const flight = useRef(false);
  const alive = useAlive();
  const isRunning = useCallback(() => flight.current, []);
  const run = useCallback(
    async (work: () => Promise<void>) => {
      if (flight.current) return false;
      flight.current = true;
      setRunning(true);
      try {
        await work();
      } finally {
        flight.current = false;
        if (alive.current) setRunning(false);
      }
      return true;
    },
    [alive],
  );
  return { running, isRunning, run, alive };
}

type Next<T> = T | ((shown: T) => T);

export interface TimedStatus<T> {
  status: T;
  /**
   * Shows a status, and `idle` again after `resetAfterMs` unless a later run began meanwhile.
   * Says whether it was shown: nothing is once the view went away.
   */
  show(next: Next<T>, resetAfterMs?: number): boolean;
  /**
   * Begins a run: the pending reset stops and `idle` shows. The returned `show` does nothing
   * once a later run began, so the outcome of an older action cannot replace a newer one.
   */
  begin(): (next: Next<T>, resetAfterMs?: number) => boolean;
  /** Stops the pending reset and makes every earlier run's outcome stale. */
  stop(): void;
}

export function useTimedStatus<T>(idle: T): TimedStatus<T> {
  const [status, setStatus] = useState<T>(idle);
  const alive = useAlive();
  const [actions] = useState(() => {
    let run = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const clearTimer = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
    const stop = () => {
      run += 1;
      clearTimer();
    };
    const showIn = (own: number, next: Next<T>, resetAfterMs?: number) => {
      if (!alive.current || own !== run) return false;
      clearTimer();
      setStatus(next);
      if (resetAfterMs !== undefined) {
        timer = setTimeout(() => {
          timer = null;
          if (own === run) setStatus(idle);
        }, resetAfterMs);
      }
      return true;
    };
    return {
      stop,
      show: (next: Next<T>, resetAfterMs?: number) => showIn(run, next, resetAfterMs),
      begin() {
        stop();
        setStatus(idle);
        const own = run;
        return (next: Next<T>, resetAfterMs?: number) => showIn(own, next, resetAfterMs);
      },
    };
  });
  useEffect(() => actions.stop, [actions]);
  return { status, ...actions };
}
