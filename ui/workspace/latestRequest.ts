// Replies that come back out of order: a request of one kind is answered, but the user has
// asked again since (another page, another database), and only the newest request's reply
// may change what it stands for.

/**
 * Numbers the requests of one kind, per key (a table, a database…). Each start returns a check
 * that stays true until the next start with the same key.
 */
export function latestRequests(): (key?: string) => () => boolean {
  const latest = new Map<string, number>();
  let serial = 0;
  return (key = "") => {
    const mine = ++serial;
    latest.set(key, mine);
    return () => latest.get(key) === mine;
  };
}
