/** Where a network engine connects: the server itself, or the local end of its SSH tunnel. */
export interface ServerAddress {
  host: string;
  port: number;
  user: string;
  password: string;
  /** The profile's default database, or none. */
  database?: string;
}

/** What carries the connections when it is not the plain network (an SSH tunnel): the engine
 *  closes it with the session, and the session is lost when it closes. */
export interface Carrier {
  closed: Promise<void>;
  close(): Promise<void>;
}
