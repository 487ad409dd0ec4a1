// The ten-column table the page benchmarks read (keys, numbers, exact decimals, texts, dates, a
// flag, a document), as the statements that (re)create and fill it on each server.

/** PostgreSQL: drops `name`, creates it with `rows` rows and analyzes it. */
export function postgresBenchTable(name, rows) {
  return `DROP TABLE IF EXISTS ${name};
    CREATE TABLE ${name} (id serial PRIMARY KEY, customer text, email varchar(120), amount numeric(12,2), quantity int,
      ratio float8, created timestamptz, shipped date, active boolean, notes jsonb);
    INSERT INTO ${name} (customer, email, amount, quantity, ratio, created, shipped, active, notes)
    SELECT 'Cliente ' || g, 'cliente' || g || '@example.com', g * 1.25, g % 97, g / 7.0, now() - g * interval '1 minute',
           current_date - (g % 365), g % 2 = 0, jsonb_build_object('n', g, 'tag', 'x' || (g % 10))
      FROM generate_series(1, ${rows}) g; ANALYZE ${name};`;
}

/** MariaDB (several statements in one text): the same table and rows. */
export function mariadbBenchTable(name, rows) {
  return `DROP TABLE IF EXISTS ${name};
    CREATE TABLE ${name} (id INT AUTO_INCREMENT PRIMARY KEY, customer TEXT, email VARCHAR(120), amount DECIMAL(12,2), quantity INT,
      ratio DOUBLE, created DATETIME, shipped DATE, active BOOLEAN, notes JSON);
    INSERT INTO ${name} (customer, email, amount, quantity, ratio, created, shipped, active, notes)
    SELECT CONCAT('Cliente ', seq), CONCAT('cliente', seq, '@example.com'), seq * 1.25, seq % 97, seq / 7.0,
           NOW() - INTERVAL seq MINUTE, CURDATE() - INTERVAL (seq % 365) DAY, seq % 2 = 0, JSON_OBJECT('n', seq, 'tag', CONCAT('x', seq % 10))
      FROM seq_1_to_${rows}; ANALYZE TABLE ${name};`;
}
